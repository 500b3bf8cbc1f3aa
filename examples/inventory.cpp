// The inventory of a small shop: items and their stock movements in two
// tables, added in one transaction, a duplicate item refused, a price raised,
// the stock per item from a join with GROUP BY and ORDER BY, and the items
// that never moved deleted.
//
//   dorvan_inventory DriverLibrary=libkelmor.so Host=127.0.0.1 Database=shop UserName=clerk
//                    PasswordFile=db-password AutoCommit=on

#include "rdbms/rdbms.h"

#include <chrono>
#include <iostream>
#include <string>
#include <utility>

int main(int argc, char** argv) try {
  rdbms::ASDatabase db{rdbms::Config(argc, argv)};
  rdbms::ASSession shop = db.session();
  shop.execute("DROP TABLE IF EXISTS inv_movement");
  shop.execute("DROP TABLE IF EXISTS inv_item");
  shop.execute("CREATE TABLE inv_item (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL UNIQUE, "
               "price DECIMAL(10,2) NOT NULL)");
  shop.execute("CREATE TABLE inv_movement (item INT NOT NULL, qty INT NOT NULL, at DATETIME(6) NOT NULL)");

  const std::pair<const char*, const char*> items[] = {
      {"bolt", "0.25"}, {"nut", "0.10"}, {"gear", "12.50"}, {"washer", "0.05"}};
  const std::pair<const char*, int> movements[] = {
      {"bolt", 200}, {"bolt", -50}, {"nut", 1000}, {"gear", 4}, {"gear", -1}};
  rdbms::ASTransaction delivery(shop); // the items and their first movements, or nothing
  for (const auto& [name, price] : items)
    shop.execute("INSERT INTO inv_item (name, price) VALUES (?, ?)", name, rdbms::Decimal(price));
  const auto now = std::chrono::system_clock::now();
  for (const auto& [item, qty] : movements)
    shop.execute("INSERT INTO inv_movement SELECT id, ?, ? FROM inv_item WHERE name = ?", qty, now, item);
  delivery.commit();
  std::cout << "Added " << shop.queryValue<int>("SELECT COUNT(*) FROM inv_item") << " items.\n";

  try {
    shop.execute("INSERT INTO inv_item (name, price) VALUES (?, ?)", "bolt", 0.30);
  } catch (const rdbms::ASError& e) {
    if (!e.isDuplicateKey())
      throw;
    std::cout << "bolt is in the inventory already.\n";
  }
  std::cout << "Raised " << shop.execute("UPDATE inv_item SET price = price * 1.1 WHERE name = ?", "gear")
            << " price.\n";

  for (const auto& [name, stock, value] : rdbms::rows<std::string, long long, rdbms::Decimal>(
           shop.query("SELECT i.name, COALESCE(SUM(m.qty), 0) AS stock, COALESCE(SUM(m.qty), 0) * i.price AS value "
                      "FROM inv_item i LEFT JOIN inv_movement m ON m.item = i.id "
                      "GROUP BY i.id, i.name, i.price ORDER BY stock DESC, i.name")))
    std::cout << "  " << name << ": " << stock << " in stock, worth " << value << "\n";

  std::cout << "Deleted " << shop.execute("DELETE FROM inv_item WHERE id NOT IN (SELECT item FROM inv_movement)")
            << " item that never moved.\n";
} catch (const std::exception& e) {
  std::cerr << "The inventory failed: " << e.what() << "\n";
  return 1;
}
