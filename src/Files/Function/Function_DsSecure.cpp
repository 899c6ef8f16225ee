// The machine-bound save and load of a map: an 80-digit machine tag, then
// the map's JSON text (with its terminating zero) in base64. The text is
// encoded, not enciphered; the tag only binds it to the machine that wrote
// it. None of the four takes DsMutex itself: the JSON conversion does.
#include "Files/Buffer/Buffer_IBuffer.h"
#include "Files/Buffer/Buffer_Table.h"
#include "Files/Code/Code_Json.h"
#include "Files/Function/Function_DsBuiltins.h"
#include "Files/IO/IO_LoadSave.h"
#include "Files/Input/Input_SystemInfo.h"
#include "Files/Support/Support_Base64.h"
#include "Files/Support/Support_Digest.h"
#include "Platform/MemoryManager.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kTagLength = 80;
// The tag's fixed choices: the id character that picks the insertion point,
// and the masks of the inserted code at odd and even points.
constexpr int32_t kPickIndex = 5;
constexpr uint8_t kMaskOdd = 0x5C;
constexpr uint8_t kMaskEven = 0xA3;

void Sha1Words(const char* text, size_t lengthWithZero, uint32_t words[5])
{
    SHA1Context context;
    SHA1_Init(&context);
    SHA1_Update(&context, text, lengthWithZero);
    uint8_t digest[20];
    SHA1_Final(digest, &context);
    std::memcpy(words, context.state, sizeof(context.state));
}

// Tag bytes followed by the base64 of the map's JSON text and its zero;
// empty when the text could not be encoded.
std::string SecureText(int32_t mapIndex)
{
    char* json = nullptr;
    JSON_DsMapToText(mapIndex, &json);
    const char* text = json ? json : "{ }";
    const int32_t count = static_cast<int32_t>(std::strlen(text)) + 1;
    const int32_t size = 4 * ((count + 2) / 3) + 1;
    char* b64 = static_cast<char*>(MemoryManager_Alloc(uint64_t(size), __FILE__, __LINE__, true));
    std::string out;
    if (b64 && Base64_EncodeToBuffer(reinterpret_cast<const uint8_t*>(text), count, b64, size) >= 0) {
        char* tag = DsMap_MachineTag();
        out.assign(tag, kTagLength);
        out += b64;
        MemoryManager_Free(tag);
    }
    MemoryManager_Free(b64);
    MemoryManager_Free(json);
    return out;
}

// A new map from base64 text of `length` bytes (not terminated), or -1.
int32_t MapFromBase64(const char* text, uint32_t length)
{
    char* copy = static_cast<char*>(MemoryManager_Alloc(uint64_t(length) + 1, __FILE__, __LINE__, true));
    const uint64_t decodedSize = (uint64_t(length) + 1) * 3 / 4 + 4;
    uint8_t* decoded = static_cast<uint8_t*>(MemoryManager_Alloc(decodedSize, __FILE__, __LINE__, true));
    int32_t index = -1;
    if (copy && decoded) {
        std::memcpy(copy, text, length);
        copy[length] = 0;
        Base64_DecodeToBuffer(copy, static_cast<int32_t>(decodedSize - 1), decoded, true);
        index = JSON_TextToDsMap(reinterpret_cast<const char*>(decoded), -1);
    }
    MemoryManager_Free(decoded);
    MemoryManager_Free(copy);
    return index;
}

}  // namespace

char* DsMap_MachineTag()
{
    char* id = OS_GetMachineGuid();
    const std::string guid = id ? id : "NOT SUPPORTED";
    MemoryManager_Free(id);
    const size_t length = guid.size();
    char* tag = static_cast<char*>(MemoryManager_Alloc(kTagLength + 1, __FILE__, __LINE__, true));
    if (!tag || length == 0)
        return tag;
    const size_t p = static_cast<uint8_t>(guid[kPickIndex % length]) % length;
    const uint8_t mask = (p & 1) ? kMaskOdd : kMaskEven;
    char code[4];
    std::snprintf(code, sizeof code, "%03d", static_cast<uint8_t>(guid[p]) ^ mask);
    const std::string textA = guid.substr(0, p) + code + guid.substr(p);
    uint32_t a[5];
    uint32_t b[5];
    Sha1Words(textA.c_str(), textA.size() + 1, a);
    Sha1Words(code, std::strlen(code) + 1, b);
    for (int32_t i = 0; i < 5; ++i)
        std::snprintf(tag + i * 16, 17, "%08x%08x", a[i], b[i]);
    return tag;
}

bool DsSecure_KeyMatches(const char* text)
{
    char* tag = DsMap_MachineTag();
    const bool match = DsSecure_KeysMatch(text, tag);
    MemoryManager_Free(tag);
    return match;
}

void F_ds_map_secure_save(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetReal(result, 0.0);
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_MAP, DsMapPool);
    if (index < 0)
        return;
    const char* name = Arg_GetString(args, 1);
    const std::string bytes = SecureText(index);
    if (name && !bytes.empty())
        LoadSave_WriteSaveFile(name, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void F_ds_map_secure_save_buffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetReal(result, 0.0);
    const int32_t index = Ds_ArgIndex(args, 0, DS_TAG_MAP, DsMapPool);
    if (index < 0)
        return;
    const int32_t buffer = Arg_GetInt32(args, 1);
    const std::string bytes = SecureText(index);
    RValue text;
    Value_InitString(&text, bytes.c_str());
    Ds_SetReal(result, Buffer_WriteValue(buffer, BUFFER_TEXT, &text));
}

void F_ds_map_secure_load(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetHandle(result, DS_TAG_MAP, -1);
    const char* name = Arg_GetString(args, 0);
    if (!name)
        return;
    uint32_t length = 0;
    char* file = static_cast<char*>(LoadSave_ReadSaveFile(name, &length));
    if (!file)
        return;
    // A file shorter than the tag cannot carry one: refused before the
    // compare, which would otherwise read past its end.
    if (length >= uint32_t(kTagLength) && DsSecure_KeyMatches(file))
        Ds_SetHandle(result, DS_TAG_MAP, MapFromBase64(file + kTagLength, length - kTagLength));
    MemoryManager_Free(file);
}

void F_ds_map_secure_load_buffer(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Ds_SetHandle(result, DS_TAG_MAP, -1);
    const int32_t index = Arg_GetRefIndex(args, 0, BUFFER_REF_TAG, false);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer)
        return;
    char tag[kTagLength + 1] = {};
    // Only the bytes read are compared: fewer than the tag's length is no tag.
    if (buffer->ReadBytes(tag, 1, kTagLength) != kTagLength || !DsSecure_KeyMatches(tag))
        return;
    const int64_t wanted = int64_t(buffer->size) - (kTagLength - 1);
    if (wanted <= 0)
        return;
    std::string rest(static_cast<size_t>(wanted), '\0');
    const int32_t got = buffer->ReadBytes(rest.data(), 1, static_cast<int32_t>(wanted));
    Ds_SetHandle(result, DS_TAG_MAP, MapFromBase64(rest.data(), got > 0 ? uint32_t(got) : 0));
}
