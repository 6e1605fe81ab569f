/*
 * Sends one e-mail over SMTP with libcurl. SendMail sets up an easy handle that uploads the
 * message from memory through readMail and checks the stop flag through onProgress. It runs the
 * transfer with DriveTransfer, then kindOf sorts the libcurl code and the last SMTP reply into a
 * MailSendResult. EnvelopeAddress reduces a written address to the "<addr>" form the envelope
 * fields take.
 */
#include "web/smtptransfer.h"
#include "web/curldriver.h"
#include "web/curlhandles.h"

#include <algorithm>
#include <cstring>

namespace ts::webdetail {

namespace {

// Shared by both callbacks through the user pointer. offset counts the bytes already handed to
// libcurl, and cancelled records that the progress callback aborted the transfer.
struct Upload {
    const QByteArray* bytes = nullptr;
    qsizetype offset = 0;
    const std::atomic_bool* cancel = nullptr;
    bool cancelled = false;
};

size_t readMail(char* buffer, size_t size, size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    // Copies at most one buffer's worth from the offset. For a 10-byte message and a 4-byte buffer
    // the calls return 4, 4, 2, then 0, and the 0 tells libcurl the upload is complete.
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), u->bytes->size() - u->offset);
    memcpy(buffer, u->bytes->constData() + u->offset, size_t(n));
    u->offset += n;
    return size_t(n);
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* u = static_cast<Upload*>(user);
    // A non-zero return makes libcurl abort the transfer; the flag lets SendMail report Cancelled
    // instead of mapping the abort error.
    if (u->cancel && u->cancel->load(std::memory_order_relaxed)) {
        u->cancelled = true;
        return 1;
    }
    return 0;
}

bool isTlsTrustError(CURLcode code) {
    switch (code) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// The order of checks matters. After the fixed codes come certificate trust errors, then other TLS
// connect errors, then a reply of 400 or more. So a receive error after a 554 reply reads as
// Refused, while the same error with no reply reads as ConnectionLost.
MailSendResult::Kind kindOf(CURLcode code, long reply) {
    switch (code) {
    case CURLE_OK:
        return MailSendResult::Sent;
    case CURLE_USE_SSL_FAILED:
        return MailSendResult::NoStartTls;
    case CURLE_LOGIN_DENIED:
        return MailSendResult::LoginDenied;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
        return MailSendResult::Unreachable;
    default:
        break;
    }
    if (isTlsTrustError(code))
        return MailSendResult::Untrusted;
    if (code == CURLE_SSL_CONNECT_ERROR)
        return MailSendResult::TlsFailed;
    if (reply >= 400)
        return MailSendResult::Refused;
    if (code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING)
        return MailSendResult::ConnectionLost;
    return MailSendResult::Failed;
}

} // namespace

MailSendResult SendMail(const MailSend& mail) {
    MailSendResult result;
    CurlReady();
    EasyHandle easy(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    // The result keeps its default SetupFailed kind when either handle could not be made.
    if (!easy || !multi)
        return result;

    Upload upload;
    upload.bytes = &mail.message;
    upload.cancel = mail.cancel;
    HeaderList recipients;
    for (const QByteArray& to : mail.recipients) {
        curl_slist* list = curl_slist_append(recipients.get(), to.constData());
        // A failed append returns null and leaves the list as it was, so that recipient is left
        // out.
        if (list) {
            recipients.release();
            recipients.reset(list);
        }
    }
    // Clamped to at least 1 ms so every time-out below is positive.
    const long timeoutMs = std::max(mail.timeoutMs, 1);
    // Zero-filled, so an empty first byte later shows libcurl wrote no message of its own.
    char errbuf[CURL_ERROR_SIZE] = {};

    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, mail.url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    // Never in the clear: smtp:// must switch to TLS (STARTTLS) before anything is sent.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, mail.from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    if (!mail.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, mail.user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, mail.password.constData());
    }
    if (!mail.caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, mail.caFile.constData());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &readMail);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(mail.message.size()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    // The server answer time-out is in whole seconds, rounded up: 15000 ms gives 15 and 1500 gives
    // 2. The whole send gets three times the value, 45000 ms for the default.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, std::max(1L, (timeoutMs + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs * 3);
    // Progress reporting must be on for onProgress to be called at all.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &upload);

    // libcurl's own time-outs bound the conversation; the loop adds the stop.
    DriveLimits limits;
    limits.cancel = mail.cancel;
    const Driven driven = DriveTransfer(multi.get(), c, limits);
    long reply = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);

    // Either stop path wins over the libcurl code, and the Cancelled result carries no reply code
    // or detail.
    if (upload.cancelled || driven.cancelled) {
        result.kind = MailSendResult::Cancelled;
        return result;
    }
    result.kind = kindOf(driven.code, reply);
    result.replyCode = int(reply);
    if (result.kind != MailSendResult::Sent)
        result.detail =
            QString::fromUtf8(*errbuf ? errbuf : curl_easy_strerror(driven.code)).trimmed();
    return result;
}

QByteArray EnvelopeAddress(const QString& address) {
    QString a = address.trimmed();
    const qsizetype open = a.lastIndexOf(u'<');
    const qsizetype close = a.lastIndexOf(u'>');
    if (open >= 0 && close > open)
        a = a.mid(open + 1, close - open - 1).trimmed();
    // Takes the last "<...>" pair: "Name <a@b>" gives "<a@b>". A bare "a@b", or text with no ">"
    // after its last "<", is wrapped whole.
    return '<' + a.toUtf8() + '>';
}

} // namespace ts::webdetail
