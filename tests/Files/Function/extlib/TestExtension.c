/* A native library for the external-function tests. */
#include <string.h>

double qf_add2(double a, double b) { return a + b; }

/* A number and a text: the number plus the text's length. */
double qf_plus_length(double n, const char* text) { return n + (text ? (double)strlen(text) : -1.0); }

double qf_sum5(double a, double b, double c, double d, double e) { return a + b + c + d + e; }

const char* qf_greeting(const char* name)
{
    static char buffer[64];
    strcpy(buffer, "hello ");
    strncat(buffer, name ? name : "?", sizeof buffer - 7);
    return buffer;
}
