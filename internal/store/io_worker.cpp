/*
 * Joins a database thread to an io_context: each wake runs the replies waiting there.
 */
#include "internal/store/io_worker.hpp"

#include <utility>

namespace store {

IoWorker::IoWorker(asio::io_context& io, std::string path)
    : waker_(io, [this] { worker_.RunReplies(); }),
      worker_(std::move(path), [this] { waker_.Wake(); }) {}

}  // namespace store
