#include "uPortIdentity.h"

std::string PortIdentity(const std::string& port)
{
    std::string key = port;
    for (const char* device : {"\\\\.\\", "\\\\?\\"})
        if (key.rfind(device, 0) == 0)
            key.erase(0, 4);
    while (!key.empty() && key.back() == ':')
        key.pop_back();
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return key;
}
