// AES-128-CBC as the member service speaks it: no cipher padding of its own;
// the plaintext is filled with zero bytes by ZeroPad before it is encrypted.
//
// The cipher itself is OpenSSL's (EVP); nothing here is a cipher of its own.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace aes {

inline constexpr std::size_t kBlockSize = 16;
using Block = std::array<unsigned char, kBlockSize>;

// The bytes, one zero byte, then zero bytes up to the next multiple of 16:
// 15 bytes become 16, 16 become 32, 31 become 32. This is not PKCS#7: the
// receiver reads the text up to its first zero byte.
std::string ZeroPad(std::string_view bytes);

// Encrypts or decrypts whole 16-byte blocks with a 128-bit key and the CBC
// vector. false, with an ERROR log record, when the input is not made of
// whole blocks or OpenSSL refuses; out is then empty.
bool Encrypt128Cbc(const Block& key, const Block& iv, std::string_view plain, std::string& out);
bool Decrypt128Cbc(const Block& key, const Block& iv, std::string_view cipher, std::string& out);

}  // namespace aes
