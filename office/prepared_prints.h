// Print files made ahead of time. A client that knows which document it prints next names it;
// an engine of the client's own renders that document while the client's main engine is busy
// with the one before, and the print of the next document then hands the file made ahead to the
// printer instead of rendering the document again.
//
// A file made ahead is used only for the same document as the client opens it: the same path,
// the same kind, the same sheet, and the file unchanged (same stamp) between the two openings.
// The model holds no call that changes a document, so the rendering is the same.
//
// Threading: every member may be called from any thread.
#pragma once

#include "office/engine.h"
#include "platform/core/files.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vh::office {

class PreparedPrints {
public:
    // Made files go into `folder`, named "ahead-<n>.pdf".
    explicit PreparedPrints(std::string folder);
    ~PreparedPrints(); // removes every file still held

    // Names the next document; false when it is already known. Only the newest few stay: an
    // older document not yet used is dropped with its files.
    bool add(DocumentKind kind, const std::string& path);

    struct Request {
        long serial = 0;
        DocumentKind kind = DocumentKind::Text;
        std::string path;
    };
    // For the preparing engine: whether a document waits, and the next one to render, marked as
    // in work (nullopt when none waits).
    bool waiting();
    std::optional<Request> next();
    // A file name for one rendering of `request`.
    std::string fileFor(const Request& request);
    // One rendering made (`sheet`: of that sheet alone), from the file as `stamp` describes it.
    // A document dropped meanwhile has its file removed instead.
    void made(
        const Request& request, const FileStamp& stamp, std::optional<long> sheet, const std::string& file);
    // Every rendering of the document is made, or it failed.
    void finished(const Request& request);

    // For the client's print: the file made for this document and sheet, taken over by the caller.
    // While the document is in work and that sheet not yet made, waits for it, at most `wait`.
    // A document named but not yet begun is dropped: the caller renders it.
    std::optional<std::string> take(DocumentKind kind, const std::string& path, const FileStamp& stamp,
        std::optional<long> sheet, std::chrono::milliseconds wait);
    // As take, but the file stays: whether one is made for this document as it is now.
    bool has(DocumentKind kind, const std::string& path, const FileStamp& stamp, std::optional<long> sheet,
        std::chrono::milliseconds wait);

    // Drops every document and removes their files (the client has gone).
    void clear();

    // Prints now waiting in take or has for a rendering in work (for logs and tests).
    int printsWaiting();

private:
    struct Made {
        FileStamp stamp;
        std::optional<long> sheet;
        std::string file;
    };
    struct Document {
        Request request;
        bool begun = false, done = false;
        std::vector<Made> made;
    };
    std::vector<Document>::iterator find(DocumentKind kind, const std::string& path);
    std::vector<Document>::iterator find(long serial);
    // take and has: the file made for the document and sheet, moved out when `keep` is false.
    std::optional<std::string> wait(DocumentKind kind, const std::string& path, const FileStamp& stamp,
        std::optional<long> sheet, std::chrono::milliseconds limit, bool keep);
    void drop(Document& document);

    std::string m_folder;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Document> m_documents; // oldest first
    long m_serial = 0;
    int m_printsWaiting = 0;
};

} // namespace vh::office
