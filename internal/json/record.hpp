#pragma once

// How a record tells the codec its JSON form, once for both directions: a function
// `JsonFields(json::Type<R>)`, found by argument-dependent lookup in R's namespace, returns a
// tuple of the members to write, in order, each with its key.
//
//   constexpr auto JsonFields(json::Type<ChatData>) {
//     return std::tuple{json::Field{"from", &ChatData::From},
//                       json::Field{"message", &ChatData::Message}};
//   }

#include <cstddef>
#include <string_view>
#include <tuple>

namespace json {

template <class T>
struct Type {};

template <class Class, class Member>
struct Field {
  std::string_view key;
  Member Class::*member;
};

// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class Class, class Member>
Field(std::string_view, Member Class::*) -> Field<Class, Member>;

template <class T>
concept Record = requires {
  JsonFields(Type<T>{});
};

template <Record T>
inline constexpr auto kFields = JsonFields(Type<T>{});

template <Record T>
inline constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(JsonFields(Type<T>{}))>;

}  // namespace json
