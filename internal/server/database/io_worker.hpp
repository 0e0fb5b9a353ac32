#pragma once

#include <asio/io_context.hpp>
#include <string>

#include "internal/program/waker.hpp"
#include "internal/store/worker.hpp"

namespace server_database {

// A server's database: the Worker's thread does the database's work, and the replies run on
// the thread of the server's io_context, woken when they come. One per server, shared by what
// it keeps there (results, records, owned names).
class IoWorker {
 public:
  IoWorker(asio::io_context& io, std::string path);

  // Never blocks; false (logged) when the queue is full and the job is dropped.
  bool Submit(store::Job job) { return worker_.Submit(std::move(job)); }

 private:
  program::Waker waker_;
  store::Worker worker_;  // after the waker, which it wakes until it has stopped
};

}  // namespace server_database
