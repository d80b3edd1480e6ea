#include "fuzz_entries.h"
#include "fuzz_support.h"

#include "models/server_key.h"
#include "services/records/address_book_repository.h"
#include "services/records/local_database.h"
#include "task_runner.h"

#include <memory>

namespace corvana::fuzz {

namespace {

QString scope() {
    static const QString key = serverKeyFor(QStringLiteral("ws://127.0.0.1:8080"));
    return key;
}

struct Book {
    std::unique_ptr<LocalDatabase> db;
    std::unique_ptr<AddressBookRepository> repository;
    int imports = 0;
};

// One database for the whole run: opening a box per input would measure the file system.
// Never destroyed: the database must not outlive the application object at exit.
Book& book() {
    static Book* instance = [] {
        auto* made = new Book;
        made->db = LocalDatabase::openNow(scratchFolder() + QStringLiteral("/address-book"));
        made->repository = std::make_unique<AddressBookRepository>(*made->db);
        return made;
    }();
    return *instance;
}

} // namespace

void addressBookImport(std::string_view data) {
    Book& b = book();
    // Now and then start from an empty book, so it stays small.
    if (++b.imports % 256 == 0) testing::runTask(b.repository->clear());

    const QString before = b.repository->exportJson(scope());
    int count = 0;
    try {
        count = testing::runTask(b.repository->importJson(text(data), scope()));
    } catch (const std::exception&) {
        // All or nothing: a refused file leaves the book as it was.
        require(b.repository->exportJson(scope()) == before, "a refused import changed the address book");
        return;
    }
    require(count >= 0 && count <= AddressBookRepository::importMaxDevices, "import count out of range");
    // What was imported exports, and the export imports again without changing anything.
    const QString after = b.repository->exportJson(scope());
    int again = 0;
    try {
        again = testing::runTask(b.repository->importJson(after, scope()));
    } catch (const std::exception&) {
        broken("an exported address book does not import");
    }
    require(again >= count, "a re-import lost devices");
    require(b.repository->exportJson(scope()) == after, "re-importing an export changed the address book");
}

} // namespace corvana::fuzz
