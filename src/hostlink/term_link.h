// The terminal-message link to the POS host. (Declaration fixed here; the
// link's owner fills in the implementation.)
#pragma once

#include <cstdint>
#include <string>

namespace vexilo {

class CTSock {
 public:
  CTSock();
  ~CTSock();
};

}  // namespace vexilo
