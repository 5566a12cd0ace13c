#include "host/host_file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace host {

bool copy_file_owner(const char* model, const char* made)
{
    struct stat old_file = {};
    struct stat new_file = {};
    if (stat(model, &old_file) != 0 || stat(made, &new_file) != 0) {
        return false;
    }
    if ((new_file.st_uid != old_file.st_uid || new_file.st_gid != old_file.st_gid) &&
        chown(made, old_file.st_uid, old_file.st_gid) != 0) {
        return false;
    }
    // After the owner: a change of owner clears the set-id bits.
    return chmod(made, old_file.st_mode & 07777) == 0;
}

} // namespace host
