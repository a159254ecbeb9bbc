// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The dyndesk authors

#include "bench/net/curl_get.h"

#include <curl/curl.h>

#include <memory>

namespace dyndesk::bench {

namespace {

// This is the libcurl write callback. Each chunk is appended to the std::string set as WRITEDATA.
// Returning size * count tells libcurl that every byte was taken; any other count would abort the
// transfer.
std::size_t Append(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// This deleter lets unique_ptr clean up the easy handle on every return, including the error
// returns.
struct EasyFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

std::string CurlGet(const std::string& url, const std::string& caFile, const std::string& caDir) {
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy) return "curl: no handle";
    std::string body;
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(c, CURLOPT_CAPATH, caDir.c_str());
    // Only IPv4 addresses are used for the connection.
    curl_easy_setopt(c, CURLOPT_IPRESOLVE, CURL_IPRESOLVE_V4);
    // libcurl is kept from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The connection must be set up within 10 s, and the whole transfer must end within 30 s.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Append);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    // A failure comes back in the string itself. A caller comparing against the expected body
    // therefore sees a mismatch that carries libcurl's message.
    if (rc != CURLE_OK) return std::string("curl: ") + curl_easy_strerror(rc);
    return body;
}

}  // namespace dyndesk::bench
