// Reading one host record over the link (command 2), as the merges read it
// and as a plan of them does. Only a reply from the host that is too short to
// hold a record says "no such record"; a read that failed or got no answer
// says nothing about the record.
#pragma once

#include <string_view>

#include "hostlink/host_records.h"
#include "hostlink/term_link.h"

namespace vexilo {

enum class HostRead {
  Found,   // the record and its trailer are in the buffer
  Absent,  // the host answered, with a reply too short to hold the record
  Failed,  // no answer: nothing is known of the record
};

// Reads the record that `key` (22 characters) names into `record`.
HostRead ReadHostRecord(CTSock& link, std::string_view key, HostRecordBuffer& record);

}  // namespace vexilo
