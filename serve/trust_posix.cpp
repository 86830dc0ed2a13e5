// The token file's mode: no bits for the group or others.
#include "trust.h"

#include <sys/stat.h>

bool token_file_private(FILE* file, const std::string& path, std::string* why) {
    struct stat st;
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = path + " is not a regular file";
        return false;
    }
    if (st.st_mode & 077) {
        *why = "others may read or write " + path + " (chmod 600 it)";
        return false;
    }
    return true;
}
