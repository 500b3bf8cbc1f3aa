/*
 * Defines each numeric buffer's shared allocator and instantiates the int, 64-bit and double
 * buffers.
 */
#include "rdbms/buffers/NumericBuffers.h"

namespace rdbms {

template <class T, class U> const allocator_t<T> DataBufferImp<T, U>::alloc_{};

template class DataBufferImp<int, int>;
template class DataBufferImp<long long, long long>;
template class DataBufferImp<double, double>;

} // namespace rdbms
