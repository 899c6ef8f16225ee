/* A native library for the extension tests: plain, decorated and
   native-signature exports, the runner interface entry, the callbacks hook
   and a call counter. Symbols that are no C names are quoted asm labels, '@' spelt '$'
   (the loader's spelling of decorated names on this platform). */
#include <stdint.h>
#include <string.h>

#include "SymbolName.h"

#define NATIVE(name) QF_SYMBOL("?" #name "$$YAXAEAURValue$$PEAVCInstance$$1HPEAU1$$Z")

static int g_calls;
static void* const* g_table;
static uint64_t g_tableSize;
static int g_initCalls;

/* The value layout: an 8-byte payload, 32-bit flags, 32-bit kind (0 real). */
struct Value {
    double real;
    uint32_t flags;
    uint32_t kind;
};

double qf_add2(double a, double b)
{
    ++g_calls;
    return a + b;
}

double qf_calls(void) { return g_calls; }

/* A number and a text: the number plus the text's length. */
double qf_plus_length(double n, const char* text)
{
    ++g_calls;
    return n + (text ? (double)strlen(text) : -1.0);
}

double qf_sum5(double a, double b, double c, double d, double e)
{
    ++g_calls;
    return a + b + c + d + e;
}

double qf_sum16(double a, double b, double c, double d, double e, double f, double g, double h, double i, double j,
                double k, double l, double m, double n, double o, double p)
{
    ++g_calls;
    return a + b + c + d + e + f + g + h + i + j + k + l + m + n + o + p;
}

const char* qf_greeting(const char* name)
{
    static char buffer[64];
    ++g_calls;
    strcpy(buffer, "hello ");
    strncat(buffer, name ? name : "?", sizeof buffer - 7);
    return buffer;
}

const char* qf_null_text(void) { return 0; }

/* Only under its decorated name: (number, number, text) is 8 + 8 + 4. */
double qf_mix(double a, double b, const char* text) __asm__(QF_SYMBOL("_qf_mix$20"));
double qf_mix(double a, double b, const char* text)
{
    ++g_calls;
    return a * b + (text ? (double)strlen(text) : 0.0);
}

/* Only under the native signature: the result is argc * 100 plus the first
   argument's real. */
static void native_body(struct Value* result, int argc, struct Value* args)
{
    ++g_calls;
    result->real = argc * 100.0 + (argc > 0 && args[0].kind == 0 ? args[0].real : 0.0);
    result->flags = 0;
    result->kind = 0;
}

void qf_native(struct Value* result, void* self, void* other, int argc, struct Value* args) __asm__(NATIVE(qf_native));
void qf_native(struct Value* result, void* self, void* other, int argc, struct Value* args)
{
    (void)self;
    (void)other;
    native_body(result, argc, args);
}

/* Five arguments of which one is a text: callable only as native. */
void qf_native5(struct Value* result, void* self, void* other, int argc, struct Value* args) __asm__(NATIVE(qf_native5));
void qf_native5(struct Value* result, void* self, void* other, int argc, struct Value* args)
{
    (void)self;
    (void)other;
    native_body(result, argc, args);
}

/* The interface table entry: kept for later calls. */
void qf_initialise(void* const* table, uint64_t size) __asm__(QF_SYMBOL("?ZRExtensionInitialise$$YAXPEBUZRRunnerInterface$$_K$Z"));
void qf_initialise(void* const* table, uint64_t size)
{
    g_table = table;
    g_tableSize = size;
    ++g_initCalls;
}

double qf_init_calls(void) { return g_initCalls; }
double qf_table_size(void) { return (double)g_tableSize; }

/* Uses the kept table after its entry returned: slot 1 writes the text to
   the output console, slot 4 and 6 allocate and free. */
double qf_use_table(const char* text)
{
    if (!g_table)
        return -1;
    void* (*alloc)(uint64_t) = (void* (*)(uint64_t))g_table[4];
    void (*release)(void*) = (void (*)(void*))g_table[6];
    void (*output)(const char*, ...) = (void (*)(const char*, ...))g_table[1];
    char* copy = alloc(strlen(text) + 1);
    strcpy(copy, text);
    output("kept table: %s\n", copy);
    release(copy);
    return 1;
}

/* The callbacks hook: the four posting routines, kept. */
typedef void* (*PostEvent)(int32_t map, int32_t kind);
typedef int32_t (*CreateMap)(int32_t count, ...);
typedef int (*AddReal)(int32_t map, const char* key, double value);
typedef int (*AddString)(int32_t map, const char* key, const char* value);
static PostEvent g_post;
static CreateMap g_create;
static AddReal g_addReal;
static AddString g_addString;

double RegisterCallbacks(char* post, char* create, char* addReal, char* addString)
{
    g_post = (PostEvent)(void*)post;
    g_create = (CreateMap)(void*)create;
    g_addReal = (AddReal)(void*)addReal;
    g_addString = (AddString)(void*)addString;
    ++g_calls;
    return 0;
}

/* Posts an event of the kind with a map {"value": 42, "text": "hi"}; the
   map's index, -1 without the hook. */
double qf_post(double kind)
{
    if (!g_post)
        return -1;
    const int32_t map = g_create(1, "first", 1.5, (const char*)0);
    g_addReal(map, "value", 42.0);
    g_addString(map, "text", "hi");
    g_post(map, (int32_t)kind);
    return map;
}

/* The pre-graphics hook, plain: keeps its argument. */
static char g_preArg[64];
void PreGraphicsInitialisation(const char* argument)
{
    strncpy(g_preArg, argument ? argument : "", sizeof g_preArg - 1);
}
const char* qf_pre_arg(void) { return g_preArg; }
