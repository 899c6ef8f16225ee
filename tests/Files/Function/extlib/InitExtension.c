/* One initialisation entry, named and typed by the build (QF_INIT_NAME,
   QF_INIT_RESULT, QF_INIT_RETURN), and a reader of what it received. */
#include <stdint.h>

#include "SymbolName.h"

static uint64_t g_size;
static const void* g_table;

QF_INIT_RESULT qf_entry(const void* table, uint64_t size) __asm__(QF_SYMBOL(QF_INIT_NAME));
QF_INIT_RESULT qf_entry(const void* table, uint64_t size)
{
    g_table = table;
    g_size = size;
    return QF_INIT_RETURN;
}

double qf_received_size(void) { return (double)g_size; }
double qf_received_table(void) { return g_table ? 1.0 : 0.0; }

/* The pre-graphics hook under its decorated name: one text is 4 bytes. */
static char g_arg[64];
void qf_pre(const char* argument) __asm__(QF_SYMBOL("_PreGraphicsInitialisation$4"));
void qf_pre(const char* argument)
{
    int i = 0;
    for (; argument && argument[i] && i < 63; ++i)
        g_arg[i] = argument[i];
    g_arg[i] = 0;
}
const char* qf_pre_arg(void) { return g_arg; }
