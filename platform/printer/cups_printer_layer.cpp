// The printer layer over libcups, and its composition with the registry store's printers.
#include "platform/printer/cups_printer_layer.h"

#include <algorithm>
#include <cups/cups.h>
#include <unistd.h>

namespace vh::printer {

namespace {

// Reads the CUPS destinations afresh on every call; no state is kept between calls.
class CupsPrinterLayer final : public PrinterLayer {
public:
    std::vector<std::string> installedPrinters() override
    {
        std::vector<std::string> names;
        forEachQueue([&](const cups_dest_t& d) { names.emplace_back(d.name); });
        return names;
    }

    std::string defaultPrinter() override
    {
        std::string name;
        forEachQueue([&](const cups_dest_t& d) {
            // An empty result means no queue is marked as the default.
            if (d.is_default)
                name = d.name;
        });
        return name;
    }

    // This always fails, with number 5 and a hint naming the printer. The composed layer stores
    // the default in the registry instead of calling this.
    Result<void> setDefaultPrinter(const std::string& name) override
    {
        return makeError(
            "the print system's default printer is the user's to set (lpoptions -d " + name + ")", 5,
            "printer");
    }

    Result<void> submit(const PrintJob& job) override
    {
        std::string name = job.printer.empty() ? defaultPrinter() : job.printer;
        if (name.empty())
            return makeError("no printer named and no default printer", 1801, "printer");
        // Readability is checked before libcups is called, so an unreadable document fails with
        // number 2 rather than as a print-system error.
        if (::access(job.document.c_str(), R_OK) != 0)
            return makeError(job.document + ": cannot be read", 2, "printer");
        // cupsPrintFile2 returns the new job's id and 0 on failure; no job options are passed.
        int id = cupsPrintFile2(CUPS_HTTP_DEFAULT, name.c_str(), job.document.c_str(),
            job.title.empty() ? "untitled" : job.title.c_str(), 0, nullptr);
        if (id <= 0)
            return makeError("printer " + name + ": " + cupsLastErrorString(), 1801, "printer");
        return {};
    }

private:
    // Queues only: "name/instance" entries are option sets of a queue, not printers of their own.
    template<class F> static void forEachQueue(F&& f)
    {
        cups_dest_t* dests = nullptr;
        // cupsGetDests2 allocates the array that cupsFreeDests releases after the loop, so `f`
        // must copy what it keeps, as the callers do into std::string.
        int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
        for (int i = 0; i < count; ++i)
            if (!dests[i].instance)
                f(dests[i]);
        cupsFreeDests(count, dests);
    }
};

class ComposedPrinterLayer final : public PrinterLayer {
public:
    ComposedPrinterLayer(reg::RegistryStore& store, std::unique_ptr<PrinterLayer> system)
        : m_store(store)
        , m_own(makeRegistryPrinterLayer(store))
        , m_system(std::move(system))
    { }

    std::vector<std::string> installedPrinters() override
    {
        // The registry printers come first and a queue is appended only under a new name, so a
        // registry printer hides a queue with the same name.
        auto names = m_own->installedPrinters();
        for (auto& n : m_system->installedPrinters())
            if (std::find(names.begin(), names.end(), n) == names.end())
                names.push_back(std::move(n));
        return names;
    }

    std::string defaultPrinter() override
    {
        std::string chosen = m_own->defaultPrinter();
        // A stored default that names neither a registry printer nor a queue is ignored, falling
        // back to the print system's default.
        if (!chosen.empty() && (has(*m_own, chosen) || has(*m_system, chosen)))
            return chosen;
        return m_system->defaultPrinter();
    }

    Result<void> setDefaultPrinter(const std::string& name) override
    {
        if (has(*m_own, name))
            return m_own->setDefaultPrinter(name);
        if (!has(*m_system, name))
            return makeError("printer " + name + " is not installed", 1801, "printer");
        // The key may not exist yet for a user who has never chosen a default, so it is created
        // before the value is written.
        std::string key(kPrintersKey);
        if (auto made = m_store.createKey(reg::Hive::CurrentUser, key); !made)
            return made;
        // The REG_SZ data carries its own terminating NUL.
        return m_store.setValue(
            reg::Hive::CurrentUser, key, reg::Value {std::string(kDefaultValue), reg::REG_SZ, name + '\0'});
    }

    Result<void> submit(const PrintJob& job) override
    {
        PrintJob named = job;
        if (named.printer.empty())
            named.printer = defaultPrinter();
        if (named.printer.empty())
            return makeError("no printer named and no default printer", 1801, "printer");
        // Registry printers are tried first, in the same order as installedPrinters, so a name
        // held by both goes to the registry printer.
        if (has(*m_own, named.printer))
            return m_own->submit(named);
        if (has(*m_system, named.printer))
            return m_system->submit(named);
        return makeError("printer " + named.printer + " is not installed", 1801, "printer");
    }

private:
    // Fetches the layer's full list on each call; for the CUPS layer that means a fresh
    // cupsGetDests2.
    static bool has(PrinterLayer& layer, const std::string& name)
    {
        auto names = layer.installedPrinters();
        return std::find(names.begin(), names.end(), name) != names.end();
    }

    reg::RegistryStore& m_store;
    std::unique_ptr<PrinterLayer> m_own;
    std::unique_ptr<PrinterLayer> m_system;
};

} // namespace

std::unique_ptr<PrinterLayer> makeCupsPrinterLayer()
{
    return std::make_unique<CupsPrinterLayer>();
}

std::unique_ptr<PrinterLayer> composePrinterLayers(
    reg::RegistryStore& store, std::unique_ptr<PrinterLayer> system)
{
    return std::make_unique<ComposedPrinterLayer>(store, std::move(system));
}

std::unique_ptr<PrinterLayer> makeSystemPrinterLayer(reg::RegistryStore& store)
{
    return composePrinterLayers(store, makeCupsPrinterLayer());
}

} // namespace vh::printer
