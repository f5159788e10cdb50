/*
 * Encrypts and decrypts byte strings with OpenSSL through one shared routine, which both public
 * calls enter with only the direction flag differing. Encryption adds no padding by itself, so
 * text of arbitrary length goes through ZeroPad first. Decryption leaves those zero bytes on the
 * result. Failures are logged and return false.
 */
#include "brenvolt/core/Aes.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>

#include "brenvolt/core/AppGlobals.h"
#include "platform/Log.h"

namespace aes {

namespace {

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "no OpenSSL error recorded";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  // ERR_get_error takes only the oldest entry; clearing the rest keeps them out of a later
  // failure's message.
  ERR_clear_error();
  return text;
}

// in must not view out's own buffer, since out is cleared before in is read.
bool Run(bool encrypt, const Block& key, const Block& iv, std::string_view in, std::string& out) {
  out.clear();
  const char* what = encrypt ? "AES encrypt" : "AES decrypt";
  if (in.size() % kBlockSize != 0) {
    LOG4CPLUS_ERROR(g_Logger, what << ": " << in.size() << " bytes are not whole 16-byte blocks");
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) {
    LOG4CPLUS_ERROR(g_Logger, what << ": EVP_CIPHER_CTX_new failed: " << OpenSslError());
    return false;
  }
  // With padding left on, OpenSSL would append PKCS padding when encrypting and demand it when
  // decrypting.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    LOG4CPLUS_ERROR(g_Logger, what << ": cipher set-up failed: " << OpenSslError());
    return false;
  }
  std::string result(in.size() + kBlockSize, '\0');
  int written = 0, last = 0;
  auto* dst = reinterpret_cast<unsigned char*>(result.data());
  if (EVP_CipherUpdate(ctx.get(), dst, &written, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), dst + written, &last) != 1) {
    LOG4CPLUS_ERROR(g_Logger, what << " failed: " << OpenSslError());
    return false;
  }
  result.resize(static_cast<size_t>(written + last));
  out = std::move(result);
  return true;
}

}  // namespace

std::string ZeroPad(std::string_view bytes) {
  // The + 1 guarantees a zero byte: 16 bytes give 32 / 16 * 16 = 32, and empty input gives 16.
  const size_t length = (bytes.size() + 1 + kBlockSize - 1) / kBlockSize * kBlockSize;
  std::string out(bytes);
  out.resize(length, '\0');
  return out;
}

bool Encrypt128Cbc(const Block& key, const Block& iv, std::string_view plain, std::string& out) {
  return Run(true, key, iv, plain, out);
}

bool Decrypt128Cbc(const Block& key, const Block& iv, std::string_view cipher, std::string& out) {
  return Run(false, key, iv, cipher, out);
}

}  // namespace aes
