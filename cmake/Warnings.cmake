add_compile_options(-Wall -Wextra)
if(QUARBEL_WERROR)
  add_compile_options(-Werror)
endif()
