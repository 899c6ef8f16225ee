// The objects of the media stand-in (attribute stores, media types,
// samples, the media source and the source reader) and the back-end table.
// The reader turns the back end's decoded samples into IMFSample objects;
// all format decisions (which output a stream gets) are made here, once,
// so the back ends only decode.
#include "Shim/MediaFoundation/MediaFoundation.h"

#include "Shim/MediaFoundation/MediaFoundation_Backend.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- Back ends ----

constexpr MFBackend kBackends[] = {
    {"ffmpeg", true, MFFfmpeg_Load, MFFfmpeg_Open},
    {"null", false, nullptr, MFNull_Open},
};

// A null name matches no entry, so the result of getenv can be passed straight in when the
// variable is unset. The returned pointer refers to the static table and stays valid for the whole
// run.
const MFBackend* FindBackend(const char* name)
{
    for (const MFBackend& b : kBackends)
        if (name && std::strcmp(b.name, name) == 0)
            return &b;
    return nullptr;
}

// Null until a back end is first needed or selected by name.
std::atomic<const MFBackend*> s_backend{nullptr};
std::atomic<int32_t> s_startups{0};

// Settles the back end on first use and keeps it. QF_MEDIAFOUNDATION may name a table entry; an
// unset variable or an unknown name falls back to the first entry, so the result is never null and
// callers use it unchecked.
const MFBackend* Backend()
{
    const MFBackend* b = s_backend.load();
    if (!b) {
        b = FindBackend(std::getenv("QF_MEDIAFOUNDATION"));
        if (!b)
            b = &kBackends[0];
        s_backend.store(b);
    }
    return b;
}

}  // namespace

// Hands out a buffer of exactly the asked size, reusing a returned one where possible. A larger
// one will not do, because MediaBuffer reports the vector's size as the sample's length. A reused
// buffer still holds its old bytes, while a new one is zeroed, so the caller must overwrite the
// whole of it.
std::vector<uint8_t> MFBytePool::Take(size_t size)
{
    std::vector<uint8_t> bytes;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = 0; i < m_free.size(); ++i)
            if (m_free[i].size() == size) {
                // The swap moves the storage out without copying; the erase then removes only the
                // empty vector left behind.
                bytes.swap(m_free[i]);
                m_free.erase(m_free.begin() + ptrdiff_t(i));
                return bytes;
            }
    }
    // Reached with the lock already released, so other threads do not wait for the allocation and
    // zeroing.
    bytes.resize(size);
    return bytes;
}

// Keeps at most kKept buffers. One that is not taken stays with the caller, whose vector then
// frees it as usual.
void MFBytePool::Give(std::vector<uint8_t>&& bytes)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_free.size() < kKept && !bytes.empty())
        m_free.push_back(std::move(bytes));
}

namespace {

// ---- Reference counting ----

template <class Interface>
class RefCounted : public Interface {
public:
    // IUnknown is the one interface answered here; any other request gets a null result and
    // E_NOINTERFACE. A successful query adds a reference that the caller must release.
    HRESULT QueryInterface(ShimIID iid, void** out) override
    {
        if (!out)
            return E_INVALIDARG;
        if (iid != ShimIID::IUnknown) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The new count is held in a local because m_refs no longer exists once the object has
        // deleted itself.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Protected, so that outside code cannot delete an object directly or put one on the stack;
    // its life ends through Release.
    ~RefCounted() override = default;

private:
    // Starts at one: whoever calls new owns that first reference and must release it or pass it
    // on.
    std::atomic<ULONG> m_refs{1};
};

// ---- Attributes ----

enum class ItemKind : uint8_t { Number, Guid, Unknown };
// One stored attribute. The kind tells which of number, guid and unknown is meaningful; the other
// fields may hold leftovers from an earlier value.
struct Item {
    GUID key;
    ItemKind kind;
    UINT64 number;
    GUID guid;
    IUnknown* unknown;  // referenced
};

// A small key-value store shared by the descriptor, media type and plain attribute classes.
// Setters go through Slot and getters through Find, which keeps each key in the list once and
// makes a read of the wrong kind fail instead of converting.
template <class Interface>
class Attributes : public RefCounted<Interface> {
public:
    HRESULT GetUINT32(REFGUID key, UINT32* value) override
    {
        // 32-bit and 64-bit values share the Number kind, so either getter finds what either
        // setter stored. Reading a 64-bit value here keeps its low 32 bits.
        const Item* item = Find(key, ItemKind::Number);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        *value = UINT32(item->number);
        return S_OK;
    }
    HRESULT GetUINT64(REFGUID key, UINT64* value) override
    {
        const Item* item = Find(key, ItemKind::Number);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        *value = item->number;
        return S_OK;
    }
    HRESULT GetGUID(REFGUID key, GUID* value) override
    {
        const Item* item = Find(key, ItemKind::Guid);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        *value = item->guid;
        return S_OK;
    }
    HRESULT GetUnknown(REFGUID key, IUnknown** value) override
    {
        const Item* item = Find(key, ItemKind::Unknown);
        if (!item)
            return MF_E_ATTRIBUTENOTFOUND;
        *value = item->unknown;
        // The caller gets its own reference. A stored null is a valid value and comes back as null
        // with S_OK.
        if (*value)
            (*value)->AddRef();
        return S_OK;
    }
    HRESULT SetUINT32(REFGUID key, UINT32 value) override { return SetUINT64(key, value); }
    HRESULT SetUINT64(REFGUID key, UINT64 value) override
    {
        Item& item = Slot(key);
        item.kind = ItemKind::Number;
        item.number = value;
        return S_OK;
    }
    HRESULT SetGUID(REFGUID key, REFGUID value) override
    {
        Item& item = Slot(key);
        item.kind = ItemKind::Guid;
        item.guid = value;
        return S_OK;
    }
    HRESULT SetUnknown(REFGUID key, IUnknown* value) override
    {
        // The new reference is taken before Slot drops the old one. If the same object is set
        // again and the store held its last reference, the reverse order would destroy it before
        // it was stored.
        if (value)
            value->AddRef();
        Item& item = Slot(key);
        item.kind = ItemKind::Unknown;
        item.unknown = value;
        return S_OK;
    }
    HRESULT GetCount(UINT32* count) override
    {
        *count = UINT32(m_items.size());
        return S_OK;
    }
    // Merges into the destination: keys found here are overwritten there and its other keys stay.
    // Objects are shared, not cloned, with SetUnknown taking the destination's reference.
    HRESULT CopyAllItems(IMFAttributes* destination) override
    {
        if (!destination)
            return E_INVALIDARG;
        for (const Item& item : m_items) {
            if (item.kind == ItemKind::Number)
                destination->SetUINT64(item.key, item.number);
            else if (item.kind == ItemKind::Guid)
                destination->SetGUID(item.key, item.guid);
            else
                destination->SetUnknown(item.key, item.unknown);
        }
        return S_OK;
    }

protected:
    ~Attributes() override
    {
        for (Item& item : m_items)
            Drop(item);
    }

private:
    static void Drop(Item& item)
    {
        if (item.kind == ItemKind::Unknown && item.unknown)
            item.unknown->Release();
        item.unknown = nullptr;
    }
    // The search ends at the first match of the key, whatever its kind, since a key occurs once. A
    // different kind therefore reads as not found.
    const Item* Find(REFGUID key, ItemKind kind) const
    {
        for (const Item& item : m_items)
            if (item.key == key)
                return item.kind == kind ? &item : nullptr;
        return nullptr;
    }
    // The item of the key, its old value given up.
    Item& Slot(REFGUID key)
    {
        for (Item& item : m_items)
            if (item.key == key) {
                // Gives up a held object before the caller writes the new value. Only the pointer
                // is cleared, so each setter must set both the kind and the matching field.
                Drop(item);
                return item;
            }
        // The zero number is a placeholder that the calling setter replaces. The push may move the
        // list, so a reference from an earlier Slot call must not be kept across this one.
        m_items.push_back(Item{key, ItemKind::Number, 0, GUID_NULL, nullptr});
        return m_items.back();
    }

    std::vector<Item> m_items;
};

class AttributeStore final : public Attributes<IMFAttributes> {};
class PresentationDescriptor final : public Attributes<IMFPresentationDescriptor> {};

class MediaType final : public Attributes<IMFMediaType> {
public:
    HRESULT GetMajorType(GUID* major) override { return GetGUID(MF_MT_MAJOR_TYPE, major); }
};

// ---- Samples ----

class MediaBuffer final : public RefCounted<IMFMediaBuffer> {
public:
    // Takes over the decoded bytes without copying. Sharing ownership of the pool lets a buffer
    // outlive the decoder that made it and still have somewhere to return its bytes.
    MediaBuffer(std::vector<uint8_t>&& bytes, std::shared_ptr<MFBytePool> pool)
        : m_bytes(std::move(bytes)), m_pool(std::move(pool))
    {
    }
    // Gives a direct pointer into the buffer, valid while the caller holds a reference to it.
    // Nothing is really locked, so Unlock has no work, and maximum and current length are the same
    // number.
    HRESULT Lock(BYTE** data, DWORD* maxLength, DWORD* currentLength) override
    {
        if (!data)
            return E_INVALIDARG;
        *data = m_bytes.data();
        if (maxLength)
            *maxLength = DWORD(m_bytes.size());
        if (currentLength)
            *currentLength = DWORD(m_bytes.size());
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    HRESULT GetCurrentLength(DWORD* length) override
    {
        *length = DWORD(m_bytes.size());
        return S_OK;
    }

protected:
    ~MediaBuffer() override
    {
        // Returns the storage for the next sample of the same size. This must happen in the
        // destructor's body, before the members themselves are destroyed.
        if (m_pool)
            m_pool->Give(std::move(m_bytes));
    }

private:
    std::vector<uint8_t> m_bytes;
    std::shared_ptr<MFBytePool> m_pool;
};

class Sample final : public RefCounted<IMFSample> {
public:
    // The new buffer's first reference belongs to the sample and is released in its destructor.
    Sample(MFDecodedSample&& decoded)
        : m_time(decoded.time), m_duration(decoded.duration), m_buffer(new MediaBuffer(std::move(decoded.bytes), std::move(decoded.pool)))
    {
    }
    HRESULT GetSampleTime(LONGLONG* time) override
    {
        *time = m_time;
        return S_OK;
    }
    HRESULT GetSampleDuration(LONGLONG* duration) override
    {
        *duration = m_duration;
        return S_OK;
    }
    HRESULT GetTotalLength(DWORD* length) override { return m_buffer->GetCurrentLength(length); }
    HRESULT ConvertToContiguousBuffer(IMFMediaBuffer** buffer) override
    {
        // A sample has a single buffer, so it is already contiguous and is handed out as it is.
        // With the added reference the caller may release the sample first and go on using the
        // buffer.
        m_buffer->AddRef();
        *buffer = m_buffer;
        return S_OK;
    }

protected:
    ~Sample() override { m_buffer->Release(); }

private:
    LONGLONG m_time, m_duration;
    MediaBuffer* m_buffer;
};

// ---- The media source ----

class MediaSource final : public RefCounted<IMFMediaSource> {
public:
    // Takes ownership of the decoder. The pointer doubles as the source's state: null means shut
    // down, which the methods here and the reader test for.
    explicit MediaSource(MFDecoder* decoder) : m_decoder(decoder) {}
    HRESULT GetCharacteristics(DWORD* characteristics) override
    {
        if (!m_decoder)
            return MF_E_SHUTDOWN;
        *characteristics = MFMEDIASOURCE_CAN_PAUSE | (m_decoder->Info().canSeek ? MFMEDIASOURCE_CAN_SEEK : 0);
        return S_OK;
    }
    HRESULT CreatePresentationDescriptor(IMFPresentationDescriptor** descriptor) override
    {
        if (!m_decoder)
            return MF_E_SHUTDOWN;
        auto* d = new PresentationDescriptor();
        // The duration is set only when it is known, so otherwise a caller asking for it gets
        // MF_E_ATTRIBUTENOTFOUND rather than zero.
        if (m_decoder->Info().duration > 0)
            d->SetUINT64(MF_PD_DURATION, UINT64(m_decoder->Info().duration));
        *descriptor = d;
        return S_OK;
    }
    HRESULT Shutdown() override
    {
        // Destroys the decoder at once, even while readers still hold the source. They keep the
        // source alive, find no decoder on their next call and answer MF_E_SHUTDOWN.
        m_decoder.reset();
        return S_OK;
    }
    MFDecoder* Decoder() const { return m_decoder.get(); }

private:
    std::unique_ptr<MFDecoder> m_decoder;
};

// Converts a zero-terminated string; null gives an empty one. Surrogate pairs become one four-byte
// sequence, and a lone surrogate becomes U+FFFD, so the output is valid UTF-8 whatever the input.
std::string Utf16ToUtf8(LPCWSTR text)
{
    std::string out;
    for (size_t i = 0; text && text[i]; ++i) {
        uint32_t c = text[i];
        // Looking one unit ahead stays inside the string: text[i] is not the terminator, so text[i
        // + 1] is at worst the terminator, which fails the test.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // Each half carries ten bits. For D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600, written below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

class SourceResolver final : public RefCounted<IMFSourceResolver> {
public:
    HRESULT CreateObjectFromURL(LPCWSTR url, DWORD flags, void*, MF_OBJECT_TYPE* type, IUnknown** object) override
    {
        if (!url || !object || !(flags & MF_RESOLUTION_MEDIASOURCE))
            return E_INVALIDARG;
        *object = nullptr;
        if (type)
            *type = MF_OBJECT_INVALID;
        HRESULT hr = S_OK;
        // The back end reports its reason through hr. If it returns no decoder but leaves hr a
        // success, the caller still gets a failure, the unsupported stream type.
        MFDecoder* decoder = Backend()->open(Utf16ToUtf8(url).c_str(), &hr);
        if (!decoder)
            return FAILED(hr) ? hr : MF_E_UNSUPPORTED_BYTESTREAM_TYPE;
        *object = new MediaSource(decoder);
        if (type)
            *type = MF_OBJECT_MEDIASOURCE;
        return S_OK;
    }
};

class DeviceManager final : public RefCounted<IMFDXGIDeviceManager> {
public:
    // Only checks the arguments: the token must be the one given out by MFCreateDXGIDeviceManager.
    // The device is neither kept nor referenced.
    HRESULT ResetDevice(IUnknown* device, UINT token) override
    {
        if (!device || token != kToken)
            return E_INVALIDARG;
        return S_OK;
    }
    static constexpr UINT kToken = 0x4D46;
};

// ---- The source reader ----

class SourceReader final : public RefCounted<IMFSourceReader> {
public:
    // Holds the source, not the decoder, so the decoder has to be fetched anew through Decoder()
    // on each call.
    explicit SourceReader(MediaSource* source) : m_source(source) { m_source->AddRef(); }

    HRESULT GetNativeMediaType(DWORD stream, DWORD typeIndex, IMFMediaType** type) override
    {
        int32_t index = -1;
        if (HRESULT hr = Resolve(stream, &index); FAILED(hr))
            return hr;
        // Each stream offers exactly one native type, at index 0; a caller counting upwards stops
        // here.
        if (typeIndex > 0)
            return MF_E_NO_MORE_TYPES;
        *type = NativeType(index);
        return S_OK;
    }

    HRESULT GetCurrentMediaType(DWORD stream, IMFMediaType** type) override
    {
        int32_t index = -1;
        if (HRESULT hr = Resolve(stream, &index); FAILED(hr))
            return hr;
        // Before an output has been chosen for the stream, the native type is returned instead.
        IMFMediaType* output = index == Info().videoStream ? m_videoOut : index == Info().audioStream ? m_audioOut : nullptr;
        if (!output) {
            *type = NativeType(index);
            return S_OK;
        }
        // A copy, so that a caller changing the returned type does not alter the reader's own
        // output type.
        auto* copy = new MediaType();
        output->CopyAllItems(copy);
        *type = copy;
        return S_OK;
    }

    // Chooses a stream's output: RGB32 for the video stream, 16-bit PCM for the audio stream,
    // anything else refused. The decoder is enabled first and the stored type replaced only on
    // success, so a refusal leaves the earlier output type in place.
    HRESULT SetCurrentMediaType(DWORD stream, DWORD*, IMFMediaType* type) override
    {
        int32_t index = -1;
        if (HRESULT hr = Resolve(stream, &index); FAILED(hr))
            return hr;
        GUID major = GUID_NULL, subtype = GUID_NULL;
        if (!type || FAILED(type->GetGUID(MF_MT_MAJOR_TYPE, &major)) || FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)))
            return MF_E_INVALIDMEDIATYPE;
        const MFMediaInfo& info = Info();
        if (index == info.videoStream && major == MFMediaType_Video && subtype == MFVideoFormat_RGB32) {
            UINT64 size = 0;
            // Frames are not scaled: a requested size must equal the native one. A type without a
            // size is accepted.
            if (SUCCEEDED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)) && size != FrameSize())
                return MF_E_INVALIDMEDIATYPE;
            if (!Decoder()->EnableVideo())
                return MF_E_INVALIDMEDIATYPE;
            Replace(&m_videoOut, NativeType(index));
            m_videoOut->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
            return S_OK;
        }
        if (index == info.audioStream && major == MFMediaType_Audio && subtype == MFAudioFormat_PCM) {
            // The output follows the source, not the channels or rate in the caller's type, which
            // must be read back with GetCurrentMediaType. Six channels at 96000 Hz become two at
            // 48000; mono at 44100 stays as it is.
            const int32_t channels = info.channels == 1 ? 1 : 2;
            const int32_t rate = std::clamp(info.rate, 8000, 48000);
            if (!Decoder()->EnableAudio(channels, rate))
                return MF_E_INVALIDMEDIATYPE;
            auto* out = new MediaType();
            out->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
            out->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
            out->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, UINT32(channels));
            out->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(rate));
            out->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
            // Two bytes per 16-bit sample: stereo at 44100 Hz gives a block of 4 bytes and 176400
            // bytes a second.
            out->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, UINT32(channels * 2));
            out->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, UINT32(channels * 2 * rate));
            Replace(&m_audioOut, out);
            return S_OK;
        }
        return MF_E_INVALIDMEDIATYPE;
    }

    // Returns the decoder's next sample from whichever enabled stream it belongs to. Reading one
    // particular stream is refused, as is reading before SetCurrentMediaType has chosen an output.
    HRESULT ReadSample(DWORD stream, DWORD controlFlags, DWORD* actualStream, DWORD* streamFlags,
                       LONGLONG* timestamp, IMFSample** sample) override
    {
        if (!streamFlags || !sample)
            return E_INVALIDARG;
        *streamFlags = 0;
        *sample = nullptr;
        if (!Decoder())
            return MF_E_SHUTDOWN;
        if (stream != MF_SOURCE_READER_ANY_STREAM || controlFlags != 0 || (!m_videoOut && !m_audioOut))
            return MF_E_INVALIDREQUEST;
        MFDecodedSample decoded;
        const int32_t got = Decoder()->Next(&decoded);
        if (got < 0) {
            *streamFlags = MF_SOURCE_READERF_ERROR;
            return MF_E_DECODE_FAILED;
        }
        // The end is a success with a null sample, so callers must look at the flags. The stream
        // reported is the video one if it is enabled, else the audio one, and the timestamp is
        // left unwritten.
        if (got == 0) {
            *streamFlags = MF_SOURCE_READERF_ENDOFSTREAM;
            if (actualStream)
                *actualStream = DWORD(m_videoOut ? Info().videoStream : Info().audioStream);
            return S_OK;
        }
        if (actualStream)
            *actualStream = DWORD(decoded.stream);
        if (timestamp)
            *timestamp = decoded.time;
        *sample = new Sample(std::move(decoded));
        return S_OK;
    }

    // The arguments are checked before the state, so a bad position gives E_INVALIDARG even after
    // a shutdown.
    HRESULT SetCurrentPosition(REFGUID timeFormat, LONGLONG position) override
    {
        if (!(timeFormat == GUID_NULL_TIME_FORMAT) || position < 0)
            return E_INVALIDARG;
        if (!Decoder())
            return MF_E_SHUTDOWN;
        if (!Info().canSeek)
            return MF_E_NOT_SEEKABLE;
        return Decoder()->Seek(position) ? S_OK : E_FAIL;
    }

protected:
    ~SourceReader() override
    {
        Replace(&m_videoOut, nullptr);
        Replace(&m_audioOut, nullptr);
        m_source->Release();
    }

private:
    MFDecoder* Decoder() const { return m_source->Decoder(); }
    // Needs a live decoder. Callers go through Resolve or test Decoder() beforehand.
    const MFMediaInfo& Info() const { return Decoder()->Info(); }
    // Width in the high half, height in the low: 1920 x 1080 is 0x0000078000000438. The casts to
    // UINT32 keep a sign extension out of the other half.
    UINT64 FrameSize() const { return (UINT64(UINT32(Info().width)) << 32) | UINT32(Info().height); }

    // Takes over the caller's reference to the new type, so no AddRef follows. Passing null just
    // empties the slot.
    static void Replace(IMFMediaType** slot, IMFMediaType* type)
    {
        if (*slot)
            (*slot)->Release();
        *slot = type;
    }

    // Turns a stream number or one of the two "first" selectors into an index. The selectors are
    // compared before the range check, and a negative index in the media info counts as no such
    // stream. On success the decoder is known to exist and the index is within the stream list.
    HRESULT Resolve(DWORD stream, int32_t* index) const
    {
        if (!Decoder())
            return MF_E_SHUTDOWN;
        const MFMediaInfo& info = Info();
        if (stream == MF_SOURCE_READER_FIRST_VIDEO_STREAM)
            *index = info.videoStream;
        else if (stream == MF_SOURCE_READER_FIRST_AUDIO_STREAM)
            *index = info.audioStream;
        else if (stream < info.streams.size())
            *index = int32_t(stream);
        else
            *index = -1;
        return *index < 0 ? MF_E_INVALIDSTREAMNUMBER : S_OK;
    }

    // Builds a new type whose one reference goes to the caller. Size, frame rate and audio format
    // are known only for the chosen video and audio streams, so further streams of those kinds
    // carry just their major type.
    IMFMediaType* NativeType(int32_t index) const
    {
        const MFMediaInfo& info = Info();
        auto* type = new MediaType();
        switch (info.streams[size_t(index)]) {
        case MF_STREAM_VIDEO:
            type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
            if (index == info.videoStream) {
                type->SetUINT64(MF_MT_FRAME_SIZE, FrameSize());
                type->SetUINT64(MF_MT_FRAME_RATE, (UINT64(info.rateNumerator) << 32) | info.rateDenominator);
            }
            break;
        case MF_STREAM_AUDIO:
            type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
            if (index == info.audioStream) {
                type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, UINT32(info.channels));
                type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, UINT32(info.rate));
            }
            break;
        case MF_STREAM_OTHER:
            type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Other);
            break;
        }
        return type;
    }

    MediaSource* m_source;
    IMFMediaType* m_videoOut = nullptr;
    IMFMediaType* m_audioOut = nullptr;
};

// Handles of the two libraries: any non-null value serves.
char s_libraries[2];

// Per thread, so that one thread's load does not overwrite the message another is about to read.
thread_local std::string t_loadFailure;

}  // namespace

// Succeeds only for the two known names, in any letter case, and only if the back end decodes and
// its own load works. The message is cleared first, so a null result with an empty message means
// the library is simply not there.
HMODULE MFShim_LoadLibrary(const char* name)
{
    t_loadFailure.clear();
    if (!name || !Backend()->decodes)
        return nullptr;
    char* library = nullptr;
    if (strcasecmp(name, "mfplat.dll") == 0)
        library = &s_libraries[0];
    else if (strcasecmp(name, "mfreadwrite.dll") == 0)
        library = &s_libraries[1];
    if (library && Backend()->load && !Backend()->load(&t_loadFailure))
        return nullptr;
    return library;
}

// The pointer refers to this thread's string and holds until the thread's next MFShim_LoadLibrary.
const char* MFShim_LoadFailure() { return t_loadFailure.c_str(); }

// The handles are addresses of static bytes, so there is nothing to free.
void MFShim_FreeLibrary(HMODULE) {}

HRESULT MFStartup(ULONG version, DWORD)
{
    if (version != MF_VERSION)
        return E_INVALIDARG;
    ++s_startups;
    return S_OK;
}

HRESULT MFShutdown()
{
    int32_t count = s_startups.load();
    // Lowers the count but never below zero, so surplus shutdowns do no harm. A failed exchange
    // reloads count: if two threads both see 1, one stores 0 and the other then reads 0 and stops.
    while (count > 0 && !s_startups.compare_exchange_weak(count, count - 1)) {
    }
    return S_OK;
}

int32_t MFShim_StartupCount() { return s_startups.load(); }

HRESULT MFCreateSourceResolver(IMFSourceResolver** resolver)
{
    if (!resolver)
        return E_INVALIDARG;
    *resolver = nullptr;
    // Opening media needs a prior MFStartup; the other creation functions below do not check for
    // it.
    if (s_startups.load() <= 0)
        return MF_E_NOT_INITIALIZED;
    *resolver = new SourceResolver();
    return S_OK;
}

HRESULT MFCreateAttributes(IMFAttributes** attributes, UINT32)
{
    if (!attributes)
        return E_INVALIDARG;
    *attributes = new AttributeStore();
    return S_OK;
}

HRESULT MFCreateMediaType(IMFMediaType** type)
{
    if (!type)
        return E_INVALIDARG;
    *type = new MediaType();
    return S_OK;
}

HRESULT MFCreateDXGIDeviceManager(UINT* resetToken, IMFDXGIDeviceManager** manager)
{
    if (!resetToken || !manager)
        return E_INVALIDARG;
    *resetToken = DeviceManager::kToken;
    *manager = new DeviceManager();
    return S_OK;
}

HRESULT MFCreateSourceReaderFromMediaSource(IMFMediaSource* source, IMFAttributes*, IMFSourceReader** reader)
{
    if (!source || !reader)
        return E_INVALIDARG;
    *reader = nullptr;
    // Every media source is ours: the resolver made it.
    auto* ours = static_cast<MediaSource*>(source);
    // A source that has been shut down can no longer be read, so it is refused here rather than at
    // the first sample.
    if (!ours->Decoder())
        return MF_E_SHUTDOWN;
    *reader = new SourceReader(ours);
    return S_OK;
}

HRESULT MFCreateWaveFormatExFromMFMediaType(IMFMediaType* type, WAVEFORMATEX** format, UINT32* size, UINT32)
{
    if (!type || !format)
        return E_INVALIDARG;
    UINT32 channels = 0, rate = 0, bits = 0;
    GUID subtype = GUID_NULL;
    // Accepts only a PCM type with all three numbers present, such as the audio output type the
    // reader builds.
    if (FAILED(type->GetGUID(MF_MT_SUBTYPE, &subtype)) || !(subtype == MFAudioFormat_PCM) ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels)) ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate)) ||
        FAILED(type->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits)))
        return MF_E_INVALIDMEDIATYPE;
    // The block belongs to the caller, who returns it through MFShim_FreeMemory; calloc here and
    // free there must stay a pair.
    auto* f = static_cast<WAVEFORMATEX*>(std::calloc(1, sizeof(WAVEFORMATEX)));
    if (!f)
        return E_OUTOFMEMORY;
    f->wFormatTag = WAVE_FORMAT_PCM;
    f->nChannels = WORD(channels);
    f->nSamplesPerSec = rate;
    // Bytes for one sample of every channel: 2 x 16 / 8 = 4, and at 44100 Hz the next line gives
    // 176400 bytes a second.
    f->nBlockAlign = WORD(channels * bits / 8);
    f->nAvgBytesPerSec = rate * f->nBlockAlign;
    f->wBitsPerSample = WORD(bits);
    f->cbSize = 0;
    *format = f;
    if (size)
        *size = sizeof(WAVEFORMATEX);
    return S_OK;
}

void MFShim_FreeMemory(void* block) { std::free(block); }

HRESULT MFGetStrideForBitmapInfoHeader(DWORD format, DWORD width, LONG* stride)
{
    if (!stride)
        return E_INVALIDARG;
    DWORD bytes = 0;
    switch (format) {
    case MF_FORMAT_RGB32:
    case MF_FORMAT_ARGB32:
        bytes = 4;
        break;
    case MF_FORMAT_RGB24:
        bytes = 3;
        break;
    default:
        return E_INVALIDARG;
    }
    // Rows are padded to whole 32-bit words.
    const uint64_t row = (uint64_t(width) * bytes + 3) & ~uint64_t(3);
    // The largest value the signed 32-bit stride can hold.
    if (row > 0x7FFFFFFF)
        return E_INVALIDARG;
    *stride = LONG(row);
    return S_OK;
}

// An unknown name changes nothing and returns false. Sources already open keep the decoder they
// were made with; the choice applies to later loads and opens.
bool MFShim_SelectBackend(const char* name)
{
    const MFBackend* b = FindBackend(name);
    if (b)
        s_backend.store(b);
    return b != nullptr;
}

const char* MFShim_BackendName() { return Backend()->name; }
