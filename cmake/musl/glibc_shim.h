// Forced into every source of the musl build of the Linux stub: libstdc++'s headers were
// configured for glibc and name a few of its declarations. Only declarations: nothing here runs.
#pragma once
#include <locale.h>
typedef locale_t __locale_t;
#define __GLIBC_PREREQ(a, b) 0
#define _ISbit(bit) ((bit) < 8 ? ((1 << (bit)) << 8) : ((1 << (bit)) >> 8))
enum { _ISupper = _ISbit(0), _ISlower = _ISbit(1), _ISalpha = _ISbit(2), _ISdigit = _ISbit(3),
       _ISxdigit = _ISbit(4), _ISspace = _ISbit(5), _ISprint = _ISbit(6), _ISgraph = _ISbit(7),
       _ISblank = _ISbit(8), _IScntrl = _ISbit(9), _ISpunct = _ISbit(10), _ISalnum = _ISbit(11) };
#include <pthread.h>
#include <time.h>
#ifdef __cplusplus
extern "C" {
#endif
int pthread_cond_clockwait(pthread_cond_t*, pthread_mutex_t*, clockid_t, const struct timespec*);
int pthread_mutex_clocklock(pthread_mutex_t*, clockid_t, const struct timespec*);
int pthread_rwlock_clockrdlock(pthread_rwlock_t*, clockid_t, const struct timespec*);
int pthread_rwlock_clockwrlock(pthread_rwlock_t*, clockid_t, const struct timespec*);
#ifdef __cplusplus
}
#endif
