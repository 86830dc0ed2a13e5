// The token file's access list: read or write granted to no one but its owner, the system and
// the administrators (what a file in the user's profile gets).
#include "trust.h"

#include <windows.h>

#include <aclapi.h>
#include <io.h>
#include <sddl.h>

static bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return IsWellKnownSid(sid, type) != FALSE;
}

bool token_file_private(FILE* file, const std::string& path, std::string* why) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        *why = path + " is not a regular file";
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        *why = "cannot read the access list of " + path;
        return false;
    }
    const DWORD reach = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_READ |
                        GENERIC_WRITE | GENERIC_ALL;
    // No list at all lets everyone in.
    bool private_file = dacl != nullptr;
    for (DWORD i = 0; private_file && i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace)) ||
            ace->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        ACCESS_ALLOWED_ACE* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        PSID sid = &allowed->SidStart;
        if (!(allowed->Mask & reach) || EqualSid(sid, owner) ||
            is_well_known(sid, WinLocalSystemSid) ||
            is_well_known(sid, WinBuiltinAdministratorsSid))
            continue;
        private_file = false;
    }
    LocalFree(descriptor);
    if (!private_file) *why = "others may read or write " + path + " (keep it in your profile)";
    return private_file;
}
