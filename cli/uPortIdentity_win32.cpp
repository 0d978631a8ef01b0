/*
 * Upper-cases what ComPortName returns, ASCII letters only, so the key does not depend on the
 * locale.
 */
#include "uPortIdentity.h"

#include "uRS232.h"

std::string PortIdentity(const std::string& port)
{
    std::string key = ComPortName(port);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}
