/*
 * Ties a store worker to an io_context: the worker's callback rings the waker, whose handler then
 * runs the worker's replies there.
 */
#include "internal/server/database/io_worker.hpp"

#include <utility>

#include "internal/program/log.hpp"

namespace server_database {

IoWorker::IoWorker(asio::io_context& io, std::string path)
    : waker_(io, [this] { worker_.RunReplies(); }),
      worker_(
          std::move(path), [this] { waker_.Wake(); },
          [](const support::LogEntry& entry) { program::Log(entry); }) {}

}  // namespace server_database
