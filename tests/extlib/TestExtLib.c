/* A shared library whose exported functions the extension tests call
   through the external-call layer: several argument and result shapes,
   a call counter, and initialisation and finalisation functions. */
#include <stdio.h>
#include <string.h>

static int g_calls = 0;
static char g_text[256];

double ext_add(double a, double b)
{
    ++g_calls;
    return a + b;
}

double ext_calls(void)
{
    return (double)g_calls;
}

double ext_sum16(double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8,
                 double a9, double a10, double a11, double a12, double a13, double a14, double a15, double a16)
{
    ++g_calls;
    /* Weighted, so that an argument in the wrong place shows. */
    return a1 * 1 + a2 * 2 + a3 * 3 + a4 * 4 + a5 * 5 + a6 * 6 + a7 * 7 + a8 * 8 + a9 * 9 + a10 * 10 +
           a11 * 11 + a12 * 12 + a13 * 13 + a14 * 14 + a15 * 15 + a16 * 16;
}

double ext_sum5(double a, double b, double c, double d, double e)
{
    ++g_calls;
    return a + 10 * b + 100 * c + 1000 * d + 10000 * e;
}

const char* ext_five_text(double a, double b, double c, double d, double e)
{
    snprintf(g_text, sizeof g_text, "%g|%g|%g|%g|%g", a, b, c, d, e);
    return g_text;
}

const char* ext_concat(const char* a, const char* b)
{
    ++g_calls;
    snprintf(g_text, sizeof g_text, "%s%s", a ? a : "(null)", b ? b : "(null)");
    return g_text;
}

/* string, real, string, real: each kind in each place. */
const char* ext_mix4(const char* a, double b, const char* c, double d)
{
    snprintf(g_text, sizeof g_text, "%s:%g:%s:%g", a, b, c, d);
    return g_text;
}

double ext_length_times(const char* s, double x)
{
    return (double)strlen(s) * x;
}

const char* ext_null_text(void)
{
    return NULL;
}

/* Initialisation and finalisation functions of an extension package. */
static int g_initialised = 0;
double ext_init(void)
{
    ++g_initialised;
    printf("ext_init ran\n");
    fflush(stdout);
    return 0;
}
double ext_final(void)
{
    --g_initialised;
    printf("ext_final ran\n");
    fflush(stdout);
    return 0;
}
double ext_initialised(void)
{
    return (double)g_initialised;
}
