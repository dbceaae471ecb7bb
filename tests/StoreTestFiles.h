// What the store tests read back: a file's bytes, a folder's names, and the
// file store must write, built independently with the byte builder; and an
// ACL to give a file.
#pragma once

#include "BmpBuilder.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace bmptest {

inline Bytes readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted; a leftover temporary file shows here.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Rows in the file's byte order: blue first for 3 and 4 bytes per pixel.
inline Bytes blueFirst(Bytes rows, int bytesPerPixel)
{
    if (bytesPerPixel >= 3) {
        const auto step = static_cast<std::size_t>(bytesPerPixel);
        for (std::size_t k = 0; k + step <= rows.size(); k += step) {
            std::swap(rows[k], rows[k + 2]);
        }
    }
    return rows;
}

inline Bytes expectedFile(std::int32_t width, std::int32_t height, int bytesPerPixel, const Bytes& rows)
{
    return uncompressedBmp(width, height, static_cast<std::int16_t>(bytesPerPixel * 8), blueFirst(rows, bytesPerPixel));
}

// An ACL in the kernel's extended-attribute form: the owner may read and
// write, `reader` and the group may read, others nothing.
inline std::string aclWithReader(std::uint32_t reader)
{
    std::string acl;
    const auto put = [&acl](std::uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            acl.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
        }
    };
    constexpr std::uint32_t kUndefinedId = 0xFFFFFFFF;
    put(2, 4);  // version
    const std::uint32_t entries[][3] = {
        {0x01, 6, kUndefinedId},  // the owner
        {0x02, 4, reader},        // a named user
        {0x04, 4, kUndefinedId},  // the owning group
        {0x10, 4, kUndefinedId},  // the mask
        {0x20, 0, kUndefinedId},  // others
    };
    for (const auto& entry : entries) {
        put(entry[0], 2);  // tag
        put(entry[1], 2);  // permissions
        put(entry[2], 4);  // id
    }
    return acl;
}

} // namespace bmptest
