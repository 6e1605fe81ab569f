#pragma once
// libcurl's handles owned by std::unique_ptr: the easy and multi handles and header lists,
// freed by the matching cleanup call.

#include <curl/curl.h>
#include <memory>

namespace ts::webdetail {

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

} // namespace ts::webdetail
