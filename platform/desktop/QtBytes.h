/*
 * Converts between Bytes and QByteArray by copying, so neither result points into the other's
 * memory.
 */
#pragma once

#include "core/Bytes.h"

#include <QByteArray>

namespace tessaly::platform {

inline QByteArray toQByteArray(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline Bytes fromQByteArray(const QByteArray& bytes) { return Bytes(bytes.begin(), bytes.end()); }

}  // namespace tessaly::platform
