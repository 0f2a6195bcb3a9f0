/*
 * Reads one host record by key and sorts the outcome by reply length and whether the host
 * answered.
 */
#include "hostlink/record_read.h"

namespace vexilo {

HostRead ReadHostRecord(CTSock& link, std::string_view key, HostRecordBuffer& record) {
  TermReplyHead head;
  const auto request = ReadRequest(key);
  const int got = link.Transact(kCommandRead, static_cast<int>(request.size()), request.data(),
                                head, record.data(), kReadReplyCapacity);
  // Transact copies at most the capacity, so only a reply that fills it counts as found.
  if (got >= kReadReplyCapacity) return HostRead::Found;
  return link.Answered() ? HostRead::Absent : HostRead::Failed;
}

}  // namespace vexilo
