// The LibreOffice engine and its UNO side, for code that works on an engine's documents through
// UNO itself (the document builders of the tests). Only targets that see the generated UNO headers
// include it.
#pragma once

#include "office/engine.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <rtl/ustring.hxx>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace vh::office {

class UnoEngine final : public Engine {
public:
    // The engine Engine::start made; a document builder works on no other.
    static UnoEngine& of(Engine& engine) { return dynamic_cast<UnoEngine&>(engine); }
    ~UnoEngine() override;

    Result<DocumentId> open(const std::string& path, DocumentKind kind) override;
    Result<void> close(DocumentId document) override;
    Result<long> sheetCount(DocumentId document) override;
    Result<std::string> sheetName(DocumentId document, long sheet) override;
    Result<UsedArea> usedArea(DocumentId document, long sheet) override;
    Result<automation::Variant> cell(DocumentId document, long sheet, long column, long row) override;
    Result<long> chartCount(DocumentId document, long sheet) override;
    Result<void> exportPdf(
        DocumentId document, const std::string& pdfPath, std::optional<long> sheet = {}) override;
    std::optional<std::chrono::steady_clock::time_point> busySince() const override;
    bool alive() const override;
    pid_t pid() const override;
    long residentMb() const override;
    void kill() override;

    struct Uno {
        css::uno::Reference<css::uno::XComponentContext> context;
        css::uno::Reference<css::frame::XDesktop2> desktop;
        std::map<DocumentId, css::uno::Reference<css::lang::XComponent>> documents;
        std::map<DocumentId, std::string> paths; // the path each document was loaded from
        std::map<DocumentId, std::string> links; // links made for loading, removed at closing
        DocumentId next = 1;

        // Takes a document made outside open() into the engine's keeping (closed by close()).
        DocumentId adopt(const css::uno::Reference<css::lang::XComponent>& component)
        {
            DocumentId id = next++;
            documents[id] = component;
            return id;
        }
    };
    Uno& uno() { return *m_uno; }

private:
    friend class Engine; // start() sets the engine up
    UnoEngine() = default;
    // FileNotFound for a path that names no regular file, DocumentUnusable for one not readable.
    Result<void> checkReadable(const std::string& path) const;
    // One sheet of a workbook, from a copy opened for it.
    Result<void> exportSheetAlone(DocumentId workbook, const std::string& pdfPath, long sheet);
    // Runs one operation on a live engine: a dead bridge or process becomes ServerGone, any
    // other UNO exception the error that `failure` makes of its message (engine.cpp).
    template<class Operation, class Failure> auto guarded(Operation&& operation, Failure&& failure);
    std::unique_ptr<Uno> m_uno;
    std::unique_ptr<KeptChild> m_child; // set once start() returns it
    std::atomic<bool> m_killed {false};
    std::string m_profile;
    int m_profileHold = -1; // held while this engine lives, so that no other service sweeps it
    std::vector<std::string> m_pipeFiles; // removed once the process has ended
    std::atomic<bool> m_dead {false};
    int m_depth = 0; // operations running, nested ones included (the operations' thread only)
    std::atomic<std::chrono::steady_clock::rep> m_busySince {0}; // 0: none running
};

rtl::OUString toOU(const std::string& text);
std::string fromOU(const rtl::OUString& text);
// A file URL for a local path: every byte outside the unreserved set is percent-encoded, so
// spaces, quotes, '#', '%' and bytes that are not UTF-8 survive.
rtl::OUString fileUrl(const std::string& path);
css::beans::PropertyValue property(const char* name, const css::uno::Any& value);

} // namespace vh::office
