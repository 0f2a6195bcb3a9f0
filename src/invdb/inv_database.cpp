// Opening and closing the INV-R pair in the order the update relies on.
#include "invdb/inv_database.h"

namespace vexilo {

InvDatabase::InvDatabase(const char* dataName, const char* indexName, InvAccess access)
    : data_(OpenDataFile(dataName, access)),
      dataFailure_(InvOpenFailure()),
      index_(OpenIndexFile(indexName, access)),
      indexFailure_(InvOpenFailure()) {}

InvDatabase::~InvDatabase() { Close(); }

InvCloseResult InvDatabase::Close() {
  InvCloseResult result;
  if (data_ && !CloseDataFile(data_.release())) {
    result.ok = false;
    result.error = InvErrorCode;
  }
  if (index_ && !CloseIndexFile(index_.release())) {
    result.ok = false;
    result.error = InvErrorCode;
  }
  return result;
}

}  // namespace vexilo
