// fuzzsupport.h: what the fuzz targets share.
//
//   silenceStdout   the loading messages would flood the fuzzer's output
//   scratchDir      a directory of the target's own under $TMPDIR (or /tmp),
//                   made once per process
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline int silenceStdout() {
    return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

inline std::string scratchDir(const char* target) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvt-" + target + "-XXXXXX";
    if (mkdtemp(&templ[0]) == nullptr)
        std::abort();
    return templ;
}

// Writes the bytes to path (truncating it).
inline void writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}
