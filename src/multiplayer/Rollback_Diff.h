// The listing of where two saved states of one frame differ, printed on the
// main console when a sync test's re-simulation gave another checksum.
//
// orig is the state saved when the frame was first simulated, rollback the
// state after re-simulation; orig's value comes first on every line. Only
// differences are printed (a float holding NaN always differs). Each line of
// an instance names its position in the block, its object and a path:
// the field name, or "varMap" and then ".name", "[i]", ".varMap",
// ".channels[i]" and ".points[i]" as the comparison descends. Objects and
// arrays reached twice are compared once (the visited set). Nothing in the
// game changes. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>

struct RValue;
class CInstance;
class ZRObjectBase;
struct ValueArray;
struct VariableMap;
class CAnimCurve;
class CAnimCurveChannel;
class CCurvePoint;

class RollbackDiff {
public:
    void Compare(const uint8_t* orig, int32_t origSize, const uint8_t* rollback, int32_t rollbackSize);

    void CompareValues(int32_t at, const char* name, const std::string& path, const RValue& a, const RValue& b);
    void CompareObjects(int32_t at, const char* name, const std::string& path, ZRObjectBase* a, ZRObjectBase* b);
    void CompareVariables(int32_t at, const char* name, const std::string& path, const VariableMap* a,
                          const VariableMap* b);
    void CompareArrays(int32_t at, const char* name, const std::string& path, const ValueArray* a,
                       const ValueArray* b);
    void CompareCurves(int32_t at, const char* name, const std::string& path, const CAnimCurve* a,
                       const CAnimCurve* b);
    void CompareChannels(int32_t at, const char* name, const std::string& path, const CAnimCurveChannel* a,
                         const CAnimCurveChannel* b);
    void ComparePoints(int32_t at, const char* name, const std::string& path, const CCurvePoint* a,
                       const CCurvePoint* b);

    void CompareTexts(int32_t at, const char* name, const std::string& path, const char* a, const char* b);
    void CompareInts(int32_t at, const char* name, const std::string& path, int32_t a, int32_t b);
    void CompareFloats(int32_t at, const char* name, const std::string& path, float a, float b);
    void CompareWords(int32_t at, const char* name, const std::string& path, uint64_t a, uint64_t b);
    void CompareUnsigned(int32_t at, const char* name, const std::string& path, uint32_t a, uint32_t b);

private:
    void CompareInstances(int32_t at, CInstance* a, CInstance* b);

    std::unordered_set<const void*> m_visited;
    bool m_printAll = false;  // never set here: only differences are listed
};
