/*
 * Sits between a caller of a ChannelOps table and the real channel. The caller gets the static
 * table together with the pointer from handle(); each entry turns that pointer back into its
 * TraceChannel, calls the same operation of the inner table with the inner handle, prints one line
 * and returns the inner result unchanged. Lines therefore appear in order of completion.
 */
#include "host/trace_channel.h"

#include <string>
#include <string_view>

#include "host/bytes_text.h"

namespace host {
namespace {

TraceChannel& from(void* handle) { return *static_cast<TraceChannel*>(handle); }

std::string shown(const void* bytes, std::int32_t count) {
  // A zero or negative count gives an empty view, so a negative one never becomes a huge size_t.
  const std::string_view view(static_cast<const char*>(bytes),
                              count > 0 ? static_cast<std::size_t>(count) : 0);
  return "[" + hex(view) + "] \"" + printable(view) + "\"";
}

}  // namespace

// The order must match the ChannelOps slots: close and purge have the same signature, so swapping
// them would still compile.
const ChannelOps TraceChannel::table = {&TraceChannel::open, &TraceChannel::close,
                                        &TraceChannel::read, &TraceChannel::write,
                                        &TraceChannel::purge};

void TraceChannel::print(const char* operation, const std::string& detail,
                         std::int32_t result) const {
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start_;
  std::fprintf(out_, "trace %9.3f ms  %-5s %s -> %d\n", elapsed.count(), operation, detail.c_str(),
               result);
  // Flushed per line, so lines already printed are not lost in the stdio buffer if the process
  // dies.
  std::fflush(out_);
}

std::int32_t TQ_ABI TraceChannel::open(void* handle, std::int32_t mode) {
  const TraceChannel& self = from(handle);
  const std::int32_t result = self.inner_->open(self.innerHandle_, mode);
  self.print("open", "mode " + std::to_string(mode), result);
  return result;
}

std::int32_t TQ_ABI TraceChannel::close(void* handle) {
  const TraceChannel& self = from(handle);
  const std::int32_t result = self.inner_->close(self.innerHandle_);
  self.print("close", "", result);
  return result;
}

std::int32_t TQ_ABI TraceChannel::read(void* handle, void* bytes, std::int32_t count,
                                       std::int32_t timeout) {
  const TraceChannel& self = from(handle);
  const std::int32_t result = self.inner_->read(self.innerHandle_, bytes, count, timeout);
  std::string detail = "count " + std::to_string(count) + " timeout " + std::to_string(timeout);
  // Bytes are shown only for a result from 1 to count: with count 1, a result of 0 or -1 adds
  // nothing, and 2 would read past the buffer.
  if (result > 0 && result <= count) {
    detail += " got " + shown(bytes, result);
  }
  self.print("read", detail, result);
  return result;
}

std::int32_t TQ_ABI TraceChannel::write(void* handle, const void* bytes, std::int32_t count) {
  const TraceChannel& self = from(handle);
  const std::int32_t result = self.inner_->write(self.innerHandle_, bytes, count);
  self.print("write", std::to_string(count) + " bytes " + shown(bytes, count), result);
  return result;
}

std::int32_t TQ_ABI TraceChannel::purge(void* handle) {
  const TraceChannel& self = from(handle);
  const std::int32_t result = self.inner_->purge(self.innerHandle_);
  self.print("purge", "", result);
  return result;
}

}  // namespace host
