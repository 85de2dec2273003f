qel_add_test(crypto_tests LABEL data LINK qel_data SOURCES CryptoTest.cpp)
