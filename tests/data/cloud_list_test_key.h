// The private half of the cloud tool list's signing key (providers/cloud_list_key.h), made with
// openssl for the tests and the demo services only.
#pragma once

namespace velmora::test_keys {

inline constexpr char kCloudListPrivateKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIIEuwIBADANBgkqhkiG9w0BAQEFAASCBKUwggShAgEAAoIBAQCnzgep6s4vrYIw\n"
    "CNVCsTl+xsgly3BAKPAB0nKkrf3zd9C95V3UMtZrdIkKnLjCNyg/be/GVYh+3ZJy\n"
    "lO908k6aTPN+zWSvm9NYo1V+/EQTltTtM1tqmYpKwsDlMpuLpzp2qSAvFyiYJDMQ\n"
    "guRYXgLWAA9k1WTFNgRKx2I+rpLkWWc0xhRL5LyE17YAYgkoMnGyGiesKqhWhgve\n"
    "lZQ+uJJIxy7jYE5LjyoCcvNQqnsgKslR4P+13sukOhBiTWzmWiKwAZnCqo53WVwi\n"
    "Bodb7vWnKXP/U4EDdGjNRE5S6FRJ6OXWSrSSq5u1bYcfJ4zZMUwuaCRWz6ZZDLLH\n"
    "wtXytAA7AgMBAAECggEAFRy9Zxn1Phdo8U0zM7RjhPlSljq90Ty1Ua1eIi0H7flt\n"
    "qG6yuu94fcWINm8YacsRw8U7rSr2xOtwsPzfEcoorI4w9ou19sg2s4i9SYBIumQ4\n"
    "Pu2+uy89MIHHTi7rVgtAtkw6EeKqh1XKnPGy9BFD7xPL3AZjKtLMgHIMgNFrBtKq\n"
    "OT0/Z7rl1uoXog1whdLhdo2g4PNSB9kkaeJuzvMa4o/qWIzbM/i5o7ySoVGmlBl+\n"
    "8B5tNyhzDSKaa/GlR2kUttfSUDoL+Xd9Efom0PGKodZLEqZTtJWkDEJtQzNjChue\n"
    "GbzqFxBepeWZ2OHRnk5uB/CwzOVYckRHJSj8dkFj2QKBgQDp+/cbj3/R9oJcqftT\n"
    "lm7TiCjy75uDktjptak/8D691SEW8q67mU4+IJ46ut3/WQ3LPZ4ca2l9kEO14n3H\n"
    "ba6agNEVNAXFk8AphtmBbw1LdLqEOBqACvA+6o/SzksZq3U+/CNw4L3BtsM59Jbw\n"
    "ZWB/aNRQeGvDJs/Xf2E5HyU8IwKBgQC3l/wUKrYOWAC6bukm4jXk0FpBplazSA5t\n"
    "Zunqy9D4FrsJqNgUSvYv8Fq9lk1lExFpJFkThSXdN/jpw+lA4Gc5Y4i32IJowDij\n"
    "vkyG6HoqoK81C98IjI3kj2fzS1fIzMjum1gnVYSsJS/n2BkoKT0ZAycbtZbvHWng\n"
    "t8pM02BBCQKBgB8DzhJyKAA9y7PauDyxMQmK/9qL1jJPkb8Q3FlkT/y7toIjMvQc\n"
    "8xkbG74vLOP++uwYw8+CkV4adE80sXVw3XcPYieMWMOCvTMD8+rLPJjm5R5HjYOx\n"
    "b3z3fI7111CUwJrTsyLwN1bpEeGpwSQmW+8nhxUPkUEx8NTgxpNaxIW/An8Xqn/U\n"
    "Ga1eK/nsDl//oylPVYxM6iRC+AbkE2AT5DILyOJTXHB+LSuPAmywA6/2V37nDshs\n"
    "u70lxxFPEPIAauzjePEmwcINvrmOYfl7anxVAmGTdPRLJdMko1fDBPNL7xn3qA61\n"
    "A1EW37RNLo4Pn0FA+CcSa1YJfMEpNofdX2IJAoGBAM6TA6tT/OHFdUQyKujCJ6Ef\n"
    "tIqA662l9A8zDaHdmwY8p47ZEyt0hnHlOaQooFgGcHIpfrbFSqQMtpyt5uPjMicF\n"
    "nJY/KhAP1Bs6RY5QwtIkYKezzStkRT9/SR4iK2Yx7mTYqZ09v2KwkXnCzIa3yKjz\n"
    "l9uCWO0o+6msA9f3tmgw\n"
    "-----END PRIVATE KEY-----\n"
;

}  // namespace velmora::test_keys
