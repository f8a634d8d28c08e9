#pragma once

#include <QString>

#include <optional>

// The hub address a stand-alone PIN encodes: exactly eight hexadecimal characters (either case),
// read as four bytes from the end, so "0100007F" is 127.0.0.1 and "0A01A8C0" is 192.168.1.10.
// Anything else encodes no address.
std::optional<QString> hexStringToIP(const QString& pin);
