// The count of writes to what the sequence step keeps answers for, and the
// field wrapper that counts them. Header only, so that the room's element
// and layer records can hold such fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// Raised by every write of what a playing sequence's kept step and the room
// step's kept answers are made of: SequenceStepInput below, the sequence
// table's slots and every edit of a keyframe store's list
// (Sequence_NoteKeyframeEdit).
inline uint64_t Sequence_StepInputEdits = 1;
inline void Sequence_NoteStepInputEdit() { ++Sequence_StepInputEdits; }

// A field the kept step reads: read as a T, and every write counted.
template <typename T>
class SequenceStepInput {
public:
    constexpr explicit SequenceStepInput(T value = T()) : m_value(value) {}
    SequenceStepInput(const SequenceStepInput&) = default;
    // Counted only when the bits change: a script writing the same value
    // every frame keeps the step.
    SequenceStepInput& operator=(T value)
    {
        if (std::memcmp(&m_value, &value, sizeof(T)) != 0) {
            m_value = value;
            Sequence_NoteStepInputEdit();
        }
        return *this;
    }
    SequenceStepInput& operator=(const SequenceStepInput& other) { return *this = other.m_value; }
    operator T() const { return m_value; }
    T operator->() const
        requires std::is_pointer_v<T>
    {
        return m_value;
    }
    // For routines that write through a pointer: counted as written.
    T* Edit()
    {
        Sequence_NoteStepInputEdit();
        return &m_value;
    }

private:
    T m_value;
};
