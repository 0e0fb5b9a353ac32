add_compile_options(-Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 warns of overlapping copies inside std::string that cannot happen (PR 105329).
  add_compile_options(-Wno-restrict)
endif()
if(QUARBEL_WERROR)
  add_compile_options(-Werror)
endif()
