// The token file's access list: read or write granted to no one but its owner, the system and
// the administrators (what a file in the user's profile gets); and the machine's addresses.
#include "trust.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <aclapi.h>
#include <io.h>
#include <sddl.h>
#include <stdio.h>

static bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    return IsWellKnownSid(sid, type) != FALSE;
}

static bool token_file_private(FILE* file, const std::string& path, std::string* why) {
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

bool token_file_read(const std::string& path, size_t most, std::string* text, std::string* why) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *why = "cannot open " + path;
        return false;
    }
    bool ok = token_file_private(file, path, why);
    text->assign(most, '\0');
    size_t have = ok ? fread(&(*text)[0], 1, most, file) : 0;
    fclose(file);
    text->resize(have);
    return ok;
}

std::vector<std::string> machine_addresses(bool ipv6) {
    std::vector<std::string> out;
    char name[256];
    if (gethostname(name, sizeof name) != 0) return out;
    addrinfo hints{};
    hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &list) != 0) return out;
    for (addrinfo* a = list; a; a = a->ai_next) {
        char host[NI_MAXHOST];
        if (getnameinfo(a->ai_addr, static_cast<int>(a->ai_addrlen), host, sizeof host, nullptr, 0,
                        NI_NUMERICHOST) != 0)
            continue;
        std::string text = host;
        if (text.find('%') == std::string::npos) out.push_back(text);
    }
    freeaddrinfo(list);
    return out;
}
