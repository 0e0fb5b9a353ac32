#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/store/history.hpp"
#include "internal/store/network_result.hpp"
#include "internal/support/error.hpp"

namespace store {

class Database;

// The network's stream of results in a host's database. The stream is applied in order: each
// message's sequence is written in the transaction that applies it, so a message is applied
// once across restarts, and a host that was away (or is new) goes on after the last it has.

// One message of the stream: its sequence, and the result unless the message was refused (its
// sequence is still passed, so that it is not read again).
struct Streamed {
  std::int64_t sequence = 0;
  std::optional<NetworkResult> result;
  // The first message of a reader that began right after the position: the stream holds nothing
  // between, whatever sequence it has.
  bool first_of_reader = false;
};

// The last sequence of `stream` applied; 0 before the first.
support::Result<std::int64_t> AppliedSequence(Database& db, std::string_view stream);

// What a batch applied: the results recorded, with their ratings; the sequence applied through,
// which every message at or below may be acknowledged; and whether a gap stopped it.
struct AppliedBatch {
  std::vector<RecordedMatch> recorded;
  std::int64_t position = 0;
  bool gap = false;
};

// Applies `batch`, in stream order, in one transaction: each result whose sequence is past the
// one applied and whose id is new is recorded, names as `local_host` shows them (its own
// players by name, the others as name@host), and moves the ratings when it is rated. The
// position moves one sequence at a time: a message past a missing one (lost on its way, to come
// again) stops the batch there, so that nothing is passed over. All of it lands or nothing.
support::Result<AppliedBatch> ApplyStreamed(Database& db, std::string_view stream,
                                            std::span<const Streamed> batch,
                                            std::string_view local_host);

// This host's results waiting to be published, oldest first.
struct Outgoing {
  std::int64_t row = 0;
  std::string result_id;
  std::string body;  // the encoded result
};

// Keeps `result` until it is published; a result already kept is not kept twice.
support::Error QueueOutgoing(Database& db, const NetworkResult& result);
// The oldest `limit` results waiting.
support::Result<std::vector<Outgoing>> OutgoingResults(Database& db, int limit);
// The stream has taken the result of `row`.
support::Error Published(Database& db, std::int64_t row);

}  // namespace store
