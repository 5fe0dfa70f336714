// RPC UUIDs: random ones from libuuid, time-based ones made here. A UUID's fields hold the numbers
// of its text form (Data1 is the first eight hex digits), while the sixteen bytes below are kept in
// text order, as libuuid keeps them.
#include <windows.h>

#include <rpc.h>

#include <uuid/uuid.h>

#include <time.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>

namespace {

void fromBytes(const uuid_t bytes, UUID* out) {
  out->Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
               bytes[3];
  out->Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
  out->Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(out->Data4, bytes + 8, 8);
}

// A version-1 UUID: the time in 100-ns steps since 1582-10-15, a clock sequence and a node id.
// libuuid's form of it asks a daemon's socket first, on every call; here each process takes a
// random clock sequence and a random node id (multicast bit set, so it is never a real card's
// address) once, and keeps its times strictly rising, so two processes never make one UUID.
void sequentialBytes(uuid_t bytes) {
  static std::mutex lock;
  static bool seeded = false;
  static unsigned char node[6];
  static std::uint16_t clockSequence = 0;
  static std::uint64_t lastTime = 0;
  std::lock_guard<std::mutex> guard(lock);
  if (!seeded) {
    uuid_t seed;
    uuid_generate_random(seed);
    std::memcpy(node, seed, 6);
    node[0] |= 0x01;
    clockSequence = static_cast<std::uint16_t>((seed[6] << 8 | seed[7]) & 0x3FFF);
    seeded = true;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr std::uint64_t kGregorianToUnix = 0x01B21DD213814000ULL;
  std::uint64_t time = kGregorianToUnix + static_cast<std::uint64_t>(now.tv_sec) * 10000000ULL +
                       static_cast<std::uint64_t>(now.tv_nsec) / 100;
  if (time <= lastTime) time = lastTime + 1;
  lastTime = time;
  const std::uint32_t low = static_cast<std::uint32_t>(time);
  const std::uint16_t mid = static_cast<std::uint16_t>(time >> 32);
  const std::uint16_t high = static_cast<std::uint16_t>(((time >> 48) & 0x0FFF) | 0x1000);
  bytes[0] = static_cast<unsigned char>(low >> 24);
  bytes[1] = static_cast<unsigned char>(low >> 16);
  bytes[2] = static_cast<unsigned char>(low >> 8);
  bytes[3] = static_cast<unsigned char>(low);
  bytes[4] = static_cast<unsigned char>(mid >> 8);
  bytes[5] = static_cast<unsigned char>(mid);
  bytes[6] = static_cast<unsigned char>(high >> 8);
  bytes[7] = static_cast<unsigned char>(high);
  bytes[8] = static_cast<unsigned char>(0x80 | (clockSequence >> 8)); // the RFC 4122 variant
  bytes[9] = static_cast<unsigned char>(clockSequence);
  std::memcpy(bytes + 10, node, 6);
}

int hexValue(WCHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

} // namespace

extern "C" {

RPC_STATUS RPC_ENTRY UuidCreate(UUID* Uuid) {
  if (Uuid == nullptr) return RPC_S_INVALID_ARG;
  uuid_t bytes;
  uuid_generate_random(bytes);
  fromBytes(bytes, Uuid);
  return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidCreateSequential(UUID* Uuid) {
  if (Uuid == nullptr) return RPC_S_INVALID_ARG;
  uuid_t bytes;
  sequentialBytes(bytes);
  fromBytes(bytes, Uuid);
  return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidCreateNil(UUID* NilUuid) {
  if (NilUuid == nullptr) return RPC_S_INVALID_ARG;
  std::memset(NilUuid, 0, sizeof(UUID));
  return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidToStringW(const UUID* Uuid, RPC_WSTR* StringUuid) {
  if (StringUuid == nullptr) return RPC_S_INVALID_ARG;
  UUID nil{};
  const UUID& id = Uuid != nullptr ? *Uuid : nil;
  auto* text = new (std::nothrow) WCHAR[37];
  if (text == nullptr) {
    *StringUuid = nullptr;
    return RPC_S_OUT_OF_MEMORY;
  }
  static const char digits[] = "0123456789abcdef";
  unsigned char bytes[16] = {
      static_cast<unsigned char>(id.Data1 >> 24), static_cast<unsigned char>(id.Data1 >> 16),
      static_cast<unsigned char>(id.Data1 >> 8),  static_cast<unsigned char>(id.Data1),
      static_cast<unsigned char>(id.Data2 >> 8),  static_cast<unsigned char>(id.Data2),
      static_cast<unsigned char>(id.Data3 >> 8),  static_cast<unsigned char>(id.Data3)};
  std::memcpy(bytes + 8, id.Data4, 8);
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[pos++] = L'-';
    text[pos++] = static_cast<WCHAR>(digits[bytes[i] >> 4]);
    text[pos++] = static_cast<WCHAR>(digits[bytes[i] & 15]);
  }
  text[pos] = 0;
  *StringUuid = text;
  return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY UuidFromStringW(RPC_WSTR StringUuid, UUID* Uuid) {
  if (Uuid == nullptr) return RPC_S_INVALID_ARG;
  // No string stands for the nil UUID.
  if (StringUuid == nullptr) {
    std::memset(Uuid, 0, sizeof(UUID));
    return RPC_S_OK;
  }
  unsigned char bytes[16];
  std::size_t pos = 0;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (StringUuid[pos++] != L'-') return RPC_S_INVALID_STRING_UUID;
    }
    int high = hexValue(StringUuid[pos]);
    int low = high < 0 ? -1 : hexValue(StringUuid[pos + 1]);
    if (low < 0) return RPC_S_INVALID_STRING_UUID;
    bytes[i] = static_cast<unsigned char>(high << 4 | low);
    pos += 2;
  }
  if (StringUuid[pos] != 0) return RPC_S_INVALID_STRING_UUID;
  fromBytes(bytes, Uuid);
  return RPC_S_OK;
}

RPC_STATUS RPC_ENTRY RpcStringFreeW(RPC_WSTR* String) {
  if (String == nullptr) return RPC_S_INVALID_ARG;
  delete[] *String;
  *String = nullptr;
  return RPC_S_OK;
}

} // extern "C"
