#pragma once
// The call that hands the written pages of a key file to the disk, or waits
// for them (sync_file_range). Tests replace it to make the disk fail.

#include <sys/types.h>

namespace ethsnarks {
namespace detail {

using SyncRangeCall = int (*)(int fd, off64_t offset, off64_t count, unsigned int flags);
extern SyncRangeCall sync_range;

}  // namespace detail
}  // namespace ethsnarks
