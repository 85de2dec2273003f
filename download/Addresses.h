// Addresses between their text and the socket interface's records.
#pragma once

#include <string>
#include <vector>

#include "core/Maybe.h"

struct addrinfo;
struct sockaddr_storage;

namespace Tarn {

// Addresses as text, without port or brackets: the IPv4 ones, then the IPv6 ones, each in the source's order.
using AddressList = std::vector<std::string>;

enum class AddressFamily { Ipv4, Ipv6 };

// Whether the text is an IPv4 or IPv6 address, without port or brackets.
bool IsAddressText(const std::string& text);

// Reads "192.0.2.1", "192.0.2.1:5353", "2001:db8::1" or "[2001:db8::1]:5353". Without a port, the port is 0.
Maybe<sockaddr_storage> ParseNameServer(const std::string& text);

// The text of an address of 4 or 16 bytes in network order.
Maybe<std::string> FormatAddress(const void* address, AddressFamily family);

// The texts of those records of a getaddrinfo list that are of the family and can carry TCP.
Maybe<AddressList> AddressToText(const addrinfo* records, AddressFamily family);

}  // namespace Tarn
