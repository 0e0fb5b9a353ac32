// The game codec's hot paths: decoding an "All" update (the outer record, its base64 Value,
// the inner state) and encoding a movement record. simdjson On-Demand decodes the same bytes
// into the same structs beside ours, as the yardstick.

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "internal/json/base64.hpp"
#include "internal/pong/pong.hpp"

namespace {

using simdjson::ondemand::object;
using simdjson::ondemand::parser;
using simdjson::ondemand::value;

// A typical update: ball, both paddles, a two-entry score table and a short message.
std::string AllUpdate() {
  pong::GameState state;
  state.Message = "Rally!";
  state.Score =
      std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"Player1", 2}, {"Player2", 5}});
  state.Player1 = {{}, {-90, 3.5f}, {2, 10}};
  state.Player2 = {{}, {90, -4.25f}, {2, 10}};
  state.Ball = {{12.5f, -7.75f}, {1.5f, -0.75f}};
  auto inner = pong::Encode(state);
  auto outer = pong::Encode(pong::StateUpdate{"All", inner.value});
  if (inner.error || outer.error) std::abort();
  return outer.value;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

void BM_DecodeAllUpdate(benchmark::State& bench) {
  const std::string bytes = AllUpdate();
  for (auto _ : bench) {
    pong::StateUpdate update;
    Check(!pong::Decode(bytes, update));
    pong::GameState state;
    Check(!pong::Decode(*update.Value, state));
    benchmark::DoNotOptimize(state);
  }
  bench.SetLabel(std::to_string(bytes.size()) + " bytes");
}
BENCHMARK(BM_DecodeAllUpdate);

// simdjson reads past the end of its input, so both texts sit in buffers with that padding;
// the copy into them is not timed for the outer record and is part of the work for the inner one
// (our base64 decode writes straight into the padded buffer).
simdjson::error_code DecodeVector(value v, pong::Vector& out) {
  object obj;
  if (auto error = v.get_object().get(obj)) return error;
  for (auto field : obj) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return error;
    double number;
    if (auto error = field.value().get_double().get(number)) return error;
    if (key == "X") out.X = static_cast<float>(number);
    if (key == "Y") out.Y = static_cast<float>(number);
  }
  return simdjson::SUCCESS;
}

simdjson::error_code DecodePair(value v, pong::Vector& first, pong::Vector& second,
                                std::string_view first_key) {
  object obj;
  if (auto error = v.get_object().get(obj)) return error;
  for (auto field : obj) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return error;
    if (auto error = DecodeVector(field.value(), key == first_key ? first : second)) return error;
  }
  return simdjson::SUCCESS;
}

simdjson::error_code DecodeState(parser& p, const std::string& padded, std::size_t size,
                                 pong::GameState& state) {
  simdjson::ondemand::document doc;
  if (auto error = p.iterate(padded.data(), size, padded.capacity()).get(doc)) return error;
  object obj;
  if (auto error = doc.get_object().get(obj)) return error;
  for (auto field : obj) {
    std::string_view key;
    if (auto error = field.unescaped_key().get(key)) return error;
    value v = field.value();
    if (key == "Message" || key == "Winner") {
      std::string_view text;
      if (auto error = v.get_string().get(text)) return error;
      (key == "Message" ? state.Message : state.Winner) = text;
    } else if (key == "Score") {
      auto table = std::make_shared<pong::ScoreTable>();
      object scores;
      if (auto error = v.get_object().get(scores)) return error;
      for (auto score : scores) {
        std::string_view name;
        std::int64_t points;
        if (auto error = score.unescaped_key().get(name)) return error;
        if (auto error = score.value().get_int64().get(points)) return error;
        table->emplace(std::string(name), points);
      }
      state.Score = std::move(table);
    } else if (key == "Player1" || key == "Player2") {
      pong::Player& player = key == "Player1" ? state.Player1 : state.Player2;
      if (auto error = DecodePair(v, player.Pos, player.Size, "Pos")) return error;
    } else if (key == "Ball") {
      if (auto error = DecodePair(v, state.Ball.Pos, state.Ball.Vel, "Pos")) return error;
    }
  }
  return simdjson::SUCCESS;
}

void BM_DecodeAllUpdateSimdjson(benchmark::State& bench) {
  const std::string bytes = AllUpdate();
  std::string padded = bytes;
  padded.reserve(bytes.size() + simdjson::SIMDJSON_PADDING);
  parser outer_parser, inner_parser;
  for (auto _ : bench) {
    pong::StateUpdate update;
    simdjson::ondemand::document doc;
    Check(!outer_parser.iterate(padded.data(), bytes.size(), padded.capacity()).get(doc));
    object obj;
    Check(!doc.get_object().get(obj));
    for (auto field : obj) {
      std::string_view key, text;
      Check(!field.unescaped_key().get(key));
      Check(!field.value().get_string().get(text));
      if (key == "FieldPath") {
        update.FieldPath = text;
      } else if (key == "Value") {
        std::string inner;
        inner.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        Check(json::DecodeBase64(text, inner));
        update.Value = std::move(inner);
      }
    }
    pong::GameState state;
    const std::string& inner = *update.Value;
    Check(!DecodeState(inner_parser, inner, inner.size(), state));
    benchmark::DoNotOptimize(state);
  }
}
BENCHMARK(BM_DecodeAllUpdateSimdjson);

void BM_EncodeMovementRecord(benchmark::State& bench) {
  const pong::StateUpdate update{"Player1.Pos", R"({"X":0,"Y":1})"};
  for (auto _ : bench) {
    auto result = pong::Encode(update);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_EncodeMovementRecord);

// The append form into a buffer kept from record to record, as a writer task can hold one.
void BM_AppendMovementRecord(benchmark::State& bench) {
  const pong::StateUpdate update{"Player1.Pos", R"({"X":0,"Y":1})"};
  std::string out;
  for (auto _ : bench) {
    out.clear();
    Check(!pong::AppendEncoded(out, update));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_AppendMovementRecord);

// From the paddle's new position: the Vector, then the record around it.
void BM_EncodeMovementFromVector(benchmark::State& bench) {
  float y = 0;
  for (auto _ : bench) {
    y = y > 40 ? -40 : y + 1;
    auto vector = pong::Encode(pong::Vector{0, y});
    auto result = pong::Encode(pong::StateUpdate{"Player1.Pos", std::move(vector.value)});
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_EncodeMovementFromVector);

}  // namespace

BENCHMARK_MAIN();
