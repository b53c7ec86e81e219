// qLTDumpPagesRecord.h: the bytes of the data file "d.qvd".
//
//   qLT::kMaxPages, qLT::kMaxNameBytes   what the 16-bit fields hold
//   qLT::pageName                        a list entry's text after its last '/'
//   qLT::appendHeader                    the 20-byte header, page count 0
//   qLT::setPageCount                    the header's page count
//   qLT::appendPageRecord                one page record (with or without cells)
//   qLT::scrambleBuffer                  XOR with the 16-byte key from byte 2 on
//   qLT::xorKey                          the key built in with QVT_XOR_KEY
//
// The whole file is built in memory: a 20-byte header whose last two bytes are
// the page count, then one record per listed page in list order. Integers are
// little-endian. The key index of byte i is (i + N) mod 16 with N the file's
// length, so the buffer is scrambled once it is complete.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "page/qLTPage.h"

namespace qLT {

// Largest page count and page-name length (name plus its NUL) a data file holds.
constexpr int kMaxPages = 65535;
constexpr std::size_t kMaxNameBytes = 65534;

// The text of a list entry after its last '/'.
std::string pageName(const std::string& entry);

// Appends the header: 0x01 0x01, 0x80 and fifteen 0x00, page count 0.
void appendHeader(std::vector<char>& buffer);

// Writes count (its low 16 bits) into the header's page count.
void setPageCount(std::vector<char>& buffer, int count);

// Appends the page record of page. A page whose block would not fit the 16-bit
// length is written without cells (a warning goes to standard error). Returns
// true when the record carries cells.
bool appendPageRecord(std::vector<char>& buffer, const qLTPage& page, double tiltCorrection,
                      const std::string& entry);

// XORs bytes 2 .. N-1 with key byte (i + N) mod 16; its own inverse.
void scrambleBuffer(std::vector<char>& buffer, const char* key);

// The key built in with the QVT_XOR_KEY setting.
const char* xorKey();

} // namespace qLT
