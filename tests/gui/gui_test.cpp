// The real desktop window under Xvfb: one shell for the whole run, on a temporary data folder.
// Registered with ctest as "gui" (wrapped in xvfb-run -a).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/startup.h"
#include "commands/app_state.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "db/database.h"
#include "gui_paths.h"
#include "models/user_models.h"
#include "shell/core/embedded_files.h"
#include "shell/core/page_permissions.h"
#include "shell/gtk/gtk_shell.h"
#include "support/temp_env.h"
#include "support/user_rows.h"

// From GDK's X11 backend (its header's macros clash with the test framework's names).
extern "C" const char* gdk_x11_screen_get_window_manager_name(GdkScreen* screen);

using namespace mirelva;
namespace fs = std::filesystem;
using shell::gtk::GtkShell;
using shell::gtk::ShellWindow;

namespace {

struct Gui {
  test::TempDir dir;
  app::App app;
  std::unique_ptr<app::LinuxPlatform> platform;
  shell::gtk::GtkEventSink events;
  std::unique_ptr<GtkShell> shell;
};
Gui* g = nullptr;

// Runs the event loop until `done` holds; false after `seconds`.
bool spin(const std::function<bool()>& done, double seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void settle(double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  spin([&] { return std::chrono::steady_clock::now() > until; }, seconds + 1);
}

// An asynchronous script call in a window's page: `body` is the body of an async function.
struct Script {
  bool done = false;
  std::string result;  // the value's JSON text, or "error: ..."
};

std::shared_ptr<Script> start_js(const std::string& label, const std::string& body) {
  auto s = std::make_shared<Script>();
  ShellWindow* w = g->shell->window(label);
  if (!w) {
    s->done = true;
    s->result = "error: no window " + label;
    return s;
  }
  std::string wrapped = "return JSON.stringify(await (async () => { " + body + " })());";
  auto* keep = new std::shared_ptr<Script>(s);
  webkit_web_view_call_async_javascript_function(
      w->view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* view, GAsyncResult* res, gpointer data) {
        auto* sp = static_cast<std::shared_ptr<Script>*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, &error);
        if (v) {
          char* text = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_string(v);
          (*sp)->result = text ? text : "undefined";
          g_free(text);
          g_object_unref(v);
        } else {
          (*sp)->result = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
        (*sp)->done = true;
        delete sp;
      },
      keep);
  return s;
}

std::string js(const std::string& label, const std::string& body) {
  auto s = start_js(label, body);
  if (!spin([&] { return s->done; })) return "error: timeout";
  return s->result;
}

// The calling page's failure as text: `expr` is a promise expected to reject.
std::string rejection(const std::string& label, const std::string& expr) {
  return js(label, "try { await " + expr + "; return 'no error'; } catch (e) { return e; }");
}

GtkMessageDialog* open_message_dialog() {
  GList* all = gtk_window_list_toplevels();
  GtkMessageDialog* found = nullptr;
  for (GList* i = all; i; i = i->next)
    if (GTK_IS_MESSAGE_DIALOG(i->data) && gtk_widget_get_visible(GTK_WIDGET(i->data)))
      found = GTK_MESSAGE_DIALOG(i->data);
  g_list_free(all);
  return found;
}

bool no_window_manager() {
  if (std::string(G_OBJECT_TYPE_NAME(gdk_display_get_default())) != "GdkX11Display") return false;
  const char* name = gdk_x11_screen_get_window_manager_name(gdk_screen_get_default());
  return !name || std::string(name) == "unknown";
}

// Writes a PNG of the window's visible page to `out`; gives the picture's width, 0 when none was
// made.
int write_snapshot(ShellWindow* w, const fs::path& out) {
  struct Shot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } shot;
  webkit_web_view_get_snapshot(
      w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* view, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<Shot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
        s->done = true;
      },
      &shot);
  if (!spin([&] { return shot.done; }) || !shot.surface) return 0;
  fs::create_directories(out.parent_path());
  const bool written = cairo_surface_write_to_png(shot.surface, out.c_str()) == CAIRO_STATUS_SUCCESS;
  const int width = cairo_image_surface_get_width(shot.surface);
  cairo_surface_destroy(shot.surface);
  return written ? width : 0;
}

}  // namespace

TEST(GuiShell, MainWindowOpensWithTitleAndSizeRules) {
  ASSERT_TRUE(spin([] { return g->shell->setup_done(); })) << "setup did not run";
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  ASSERT_TRUE(spin([&] { return main->loaded; })) << "start page did not load";
  EXPECT_STREQ(gtk_window_get_title(main->window), "Mirelva - Tracciabilità Alimentare 4.5.4");
  EXPECT_EQ(g->shell->page_address("index.html"), "mirelva://app/index.html");
  EXPECT_STREQ(webkit_web_view_get_uri(main->view), "mirelva://app/index.html");
  // The start page is served whole and decoded as UTF-8.
  EXPECT_EQ(js("main", "return document.querySelector('title') !== null && document.characterSet;"), "\"UTF-8\"");

  // Painted in the theme's page background (dark: no theme stored) from its first frame: the
  // window is shown only once the setup has chosen it.
  GdkRGBA bg;
  webkit_web_view_get_background_color(main->view, &bg);
  g_autofree gchar* bg_text = gdk_rgba_to_string(&bg);
  EXPECT_STREQ(bg_text, "rgb(16,20,15)");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main->window)));

  // Opened maximized (a window manager is needed to honour it; Xvfb alone has none).
  EXPECT_TRUE(main->asked_maximized);
  if (!no_window_manager()) {
    EXPECT_TRUE(gtk_window_is_maximized(main->window));
  }
  // Restored: 1024 x 550; made smaller: stops at 900 x 500.
  gtk_window_unmaximize(main->window);
  int w = 0, h = 0;
  ASSERT_TRUE(spin(
      [&] {
        gtk_window_get_size(main->window, &w, &h);
        return w == 1024 && h == 550;
      },
      10))
      << w << "x" << h;
  gtk_window_resize(main->window, 400, 300);
  spin(
      [&] {
        gtk_window_get_size(main->window, &w, &h);
        return w == 900 && h == 500;
      },
      10);
  EXPECT_EQ(w, 900);
  EXPECT_EQ(h, 500);
  gtk_window_resize(main->window, 1024, 550);
  EXPECT_TRUE(spin(
      [&] {
        gtk_window_get_size(main->window, &w, &h);
        return w == 1024 && h == 550;
      },
      10));
}

TEST(GuiShell, PageScriptCallsCommandsThroughTheBridge) {
  EXPECT_EQ(js("main", "return await window.mirelva.invoke('get_platform');"), "\"linux\"");
  // A command that runs on the worker pool and answers back on the main thread.
  if (commands::is_dispatchable("get_locale")) {
    EXPECT_EQ(js("main", "return await window.mirelva.invoke('get_locale');"), "\"it\"");
  }
  EXPECT_EQ(rejection("main", "window.mirelva.invoke('no_such_command')"), "\"Command no_such_command not found\"");
  EXPECT_EQ(rejection("main", "window.mirelva.fs.size('/tmp')"), "\"Command fs.size not allowed by ACL\"");
  EXPECT_EQ(rejection("main", "window.mirelva.window.getCurrent().setTitle('x')"),
            "\"Command window.set_title not allowed by ACL\"");
  EXPECT_EQ(js("main", "return await window.mirelva.fs.exists('mirelva.db', { baseDir: 'appData' });"), "true");
  EXPECT_EQ(rejection("main", "window.mirelva.fs.readTextFile('/etc/hostname')"), "\"forbidden path: /etc/hostname\"");
}

TEST(GuiShell, PrintWindowOpensAndClosesByLabel) {
  std::string labels = js("main", R"(
    await window.mirelva.window.create('print-food-label', {
      url: '../pages/label/label.html', title: 'Etichetta - Prova', width: 460, height: 620, parent: 'main' });
    return (await window.mirelva.window.getAll()).map((w) => w.label);)");
  EXPECT_EQ(labels, R"(["main","print-food-label"])");
  ShellWindow* print = g->shell->window("print-food-label");
  ASSERT_TRUE(print);
  EXPECT_STREQ(gtk_window_get_title(print->window), "Etichetta - Prova");
  EXPECT_EQ(gtk_window_get_transient_for(print->window), g->shell->window("main")->window);
  ASSERT_TRUE(spin([&] { return print->loaded; }));
  EXPECT_STREQ(webkit_web_view_get_uri(print->view), "mirelva://app/pages/label/label.html");

  // Its page has the window's permissions, and receives events sent to its label.
  EXPECT_EQ(js("print-food-label", "return await window.mirelva.fs.exists('mirelva.db', { baseDir: 'appData' });"),
            "true");
  auto waiting = start_js("print-food-label", R"(
    let resolve;
    const got = new Promise((r) => { resolve = r; });
    await window.mirelva.event.listen('gui-init', (e) => resolve(e.payload));
    window.__listening = true;
    return await got;)");
  ASSERT_TRUE(spin([] { return js("print-food-label", "return window.__listening === true;") == "true"; }, 20));
  EXPECT_EQ(js("main", "await window.mirelva.event.emitTo('print-food-label', 'gui-init', { lot: 7 }); return 1;"),
            "1");
  ASSERT_TRUE(spin([&] { return waiting->done; }));
  EXPECT_EQ(waiting->result, R"({"lot":7})");

  EXPECT_EQ(js("main", "await window.mirelva.window.getByLabel('print-food-label').then((w) => w.center()); return 1;"),
            "1");
  EXPECT_EQ(js("main", "await (await window.mirelva.window.getByLabel('print-food-label')).close(); return 1;"), "1");
  EXPECT_TRUE(spin([] { return g->shell->window("print-food-label") == nullptr; }));
  EXPECT_EQ(js("main", "return await window.mirelva.window.getByLabel('print-food-label');"), "null");
}

// The own-foods page's label call: the label window at its size for the default format, its page
// fed with the lot's label, and a second call replacing it.
TEST(GuiShell, PrintLabelOpensTheLabelWindowWithTheLotsLabel) {
  db::Pool& pool = *g->app.state->pool;
  const int64_t user = test::users::add_user(pool, {.nick = "etichette", .role = "admin", .password_hash = "x"});
  test::users::log_in_as(*g->app.state, user, "admin");
  const std::string u = std::to_string(user);
  test::users::exec(pool, "INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Forno Rossi')");
  test::users::exec(
      pool, "INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kgl', 'Chilo', 'kg', 'weight')");
  test::users::exec(pool,
                    "INSERT INTO foods (gtin, name, storage_min_temp, storage_max_temp) VALUES ('', 'Torta', 0, 4.5)");
  test::users::exec(
      pool,
      "INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, unit_of_measure_id, created_by) "
      "VALUES ('u', (SELECT MAX(id) FROM companies), 'T-7', (SELECT MAX(id) FROM foods), 'internal', "
      "(SELECT MAX(id) FROM units_of_measure), " +
          u + ")");
  const std::string lot = std::to_string(test::users::scalar<int64_t>(pool, "SELECT MAX(id) FROM lots"));
  const std::string call = "const m = await import('./scripts/label-print.js'); await m.printLabel(" + lot + ", ";

  ASSERT_EQ(js("main", call + "'Torta'); return 1;"), "1");
  ShellWindow* first = g->shell->window("print-food-label");
  ASSERT_TRUE(first);
  EXPECT_STREQ(gtk_window_get_title(first->window), "Etichetta - Torta");
  EXPECT_EQ(gtk_window_get_transient_for(first->window), g->shell->window("main")->window);
  int w = 0, h = 0;
  EXPECT_TRUE(spin(
      [&] {
        gtk_window_get_size(first->window, &w, &h);
        return w == 460 && h == 620;
      },
      10))
      << w << "x" << h;
  EXPECT_STREQ(webkit_web_view_get_uri(first->view), "mirelva://app/pages/label/label.html");
  // The window's label once it has drawn `want` (its page loads and gets the data after the window
  // is open), or what it shows after 20 s.
  auto label = [](const std::string& want) {
    std::string shown;
    spin(
        [&] {
          shown = js("print-food-label", R"(
        const labels = document.querySelectorAll('#labelArea .label');
        return [labels.length, document.getElementById('templateSelect')?.selectedOptions[0]?.textContent ?? null,
                Array.from(labels[0]?.children || []).map((c) => c.textContent)];)");
          return shown == want;
        },
        20);
    return shown;
  };
  const std::string torta =
      R"j([1,"Etichetta alimento 60x40 (60×40 mm)",["Forno Rossi","Torta","Conservare 0 ÷ 4,5 °C","LOTTO T-7"]])j";
  EXPECT_EQ(label(torta), torta);
  settle(0.5);
  EXPECT_GT(write_snapshot(first, fs::path(test::gui_screenshot_dir()) / "gui_label_window.png"), 0);

  // A second call closes the open window and opens a new one.
  test::users::exec(pool, "UPDATE foods SET name = 'Crostata' WHERE name = 'Torta'");
  ASSERT_EQ(js("main", call + "'Crostata'); return 1;"), "1");
  ShellWindow* second = g->shell->window("print-food-label");
  ASSERT_TRUE(second);
  EXPECT_STREQ(gtk_window_get_title(second->window), "Etichetta - Crostata");
  EXPECT_EQ(js("main", "return (await window.mirelva.window.getAll()).map((w) => w.label);"),
            R"(["main","print-food-label"])");
  const std::string crostata =
      R"j([1,"Etichetta alimento 60x40 (60×40 mm)",["Forno Rossi","Crostata","Conservare 0 ÷ 4,5 °C","LOTTO T-7"]])j";
  EXPECT_EQ(label(crostata), crostata);

  EXPECT_EQ(js("main", "await (await window.mirelva.window.getByLabel('print-food-label')).close(); return 1;"), "1");
  EXPECT_TRUE(spin([] { return g->shell->window("print-food-label") == nullptr; }));
  // The later tests find the database as they expect it: without these rows, ids from 1.
  g->app.state->with_locked([](auto& f) { f.current_user.reset(); });
  auto c = pool.acquire();
  ASSERT_TRUE(c.has_value());
  ASSERT_TRUE((*c)->exec_script(
      "DELETE FROM label_templates; DELETE FROM lots; DELETE FROM foods; DELETE FROM units_of_measure; "
      "DELETE FROM companies; DELETE FROM users; DELETE FROM sqlite_sequence WHERE name IN "
      "('label_templates', 'lots', 'foods', 'units_of_measure', 'companies', 'users');"));
}

TEST(GuiShell, WindowUnderAnotherLabelGetsCommandsButNoServices) {
  EXPECT_EQ(js("main", "await window.mirelva.window.create('finestra-prova', { url: 'index.html' }); return 1;"), "1");
  ShellWindow* other = g->shell->window("finestra-prova");
  ASSERT_TRUE(other);
  ASSERT_TRUE(spin([&] { return other->loaded; }));
  EXPECT_EQ(js("finestra-prova", "return await window.mirelva.invoke('get_platform');"), "\"linux\"");
  EXPECT_EQ(rejection("finestra-prova", "window.mirelva.fs.exists('/tmp')"),
            "\"Command fs.exists not allowed by ACL\"");
  EXPECT_EQ(rejection("finestra-prova", "window.mirelva.event.listen('x', () => {})"),
            "\"Command event.listen not allowed by ACL\"");
  // A second window under a label in use is refused.
  EXPECT_EQ(rejection("main", "window.mirelva.window.create('finestra-prova', { url: 'index.html' })"),
            "\"una finestra con etichetta finestra-prova esiste già\"");
  gtk_window_close(other->window);
  EXPECT_TRUE(spin([] { return g->shell->window("finestra-prova") == nullptr; }));
}

TEST(GuiShell, ConfirmationDialogAnswersThePage) {
  auto answer = start_js(
      "main", "return await window.mirelva.dialog.confirm('Procedere?', { title: 'Prova', kind: 'warning' });");
  GtkMessageDialog* dialog = nullptr;
  ASSERT_TRUE(spin([&] { return (dialog = open_message_dialog()) != nullptr; }, 10));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Prova");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(spin([&] { return answer->done; }));
  EXPECT_EQ(answer->result, "true");

  auto refused = start_js("main", "return await window.mirelva.dialog.ask('Uscire?', 'Esci');");
  ASSERT_TRUE(spin([&] { return (dialog = open_message_dialog()) != nullptr; }, 10));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  ASSERT_TRUE(spin([&] { return refused->done; }));
  EXPECT_EQ(refused->result, "false");
}

TEST(GuiShell, ScreenshotOfTheMainWindow) {
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  settle(1.0);  // let the start page finish its first paint
  fs::path out = fs::path(test::gui_screenshot_dir()) / "gui_main_window.png";
  EXPECT_GE(write_snapshot(main, out), 900);
  EXPECT_GT(fs::file_size(out), 1000u);
}

TEST(GuiShell, SalesPageOpensFromTheMenuAndListsTheSales) {
  {
    auto c = g->app.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
      INSERT INTO users (nick_name, password_hash, first_name, last_name, role) VALUES ('cassa', 'x', 'Anna', 'Neri', 'owner');
      INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kg', 'Chilogrammo', 'kg', 'weight');
      INSERT INTO companies (company_type, legal_name) VALUES ('internal', 'Cucina Srl'), ('customer', 'Bar Centrale');
      INSERT INTO foods (gtin, name, default_unit_of_measure_id, producer_id) VALUES ('8001', 'Lasagne', 1, 1);
      INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, created_by)
        VALUES ('u1', 1, 'L-LAS-1', 1, 'internal', '2099-01-01', 1, 1);
      INSERT INTO sales (customer_id, document_number, sale_date, sale_channel_id) VALUES (2, 'FT 1', '2026-03-01', 2);
      INSERT INTO sale_items (sale_id, lot_id, quantity, unit_of_measure_id) VALUES (1, 1, 2.5, 1);)"));
  }
  models::DtoUser user;
  user.id = 1;
  user.nick_name = "cassa";
  user.first_name = "Anna";
  user.last_name = "Neri";
  user.role = "owner";
  g->app.state->set_current_user(user);
  std::string rows = js("main", R"(
    document.querySelector('#navbar button[data-page="sales"]').click();
    for (let i = 0; i < 300; i++) {
      const body = document.getElementById('listOfSalesTableBody');
      if (body && body.rows.length > 0 && document.querySelectorAll('#saleChannels option').length > 1) {
        return [document.getElementById('page_title').textContent,
          ...Array.from(body.rows[0].cells).slice(0, 5).map((c) => c.textContent)];
      }
      await new Promise((r) => setTimeout(r, 50));
    }
    return 'no rows';)");
  EXPECT_EQ(rows, R"(["VENDITE","Ingrosso","01/03/2026","FT 1","Bar Centrale","L-LAS-1 - Lasagne [2,50 kg]"])");
}

// Waits until a page expression holds (its JSON text is "true").
bool page_holds(const std::string& expr, double seconds = 30) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (js("main", "return Boolean(" + expr + ");") == "true") return true;
    settle(0.2);
  }
  return false;
}

TEST(GuiShell, HomePageAfterLoginWithASeededBusiness) {
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  ASSERT_EQ(js("main", R"(
    const user = { id: 0, nick_name: 'titolare', password_hash: 'Password-1', first_name: 'Mario', last_name: 'Rossi',
      role: 'owner', email: null, phone: null, active: 1, last_login_at: null, failed_login_attempts: 0, created_at: '' };
    await window.mirelva.invoke('insert_user', { user });
    await window.mirelva.invoke('login', { nick: 'titolare', password: 'Password-1' });
    await window.mirelva.invoke('insert_owner_company', { company: { id: 0, company_type: 'internal',
      legal_name: 'Gelateria Rossi', vat_number: 'IT00743110157', tax_code: 'IT00743110157', address: null,
      postal_code: null, city: 'Bologna', province: null, country: null, phone: null, email: null, pec: null, notes: '',
      created_by: 1, created_at: '', updated_at: '', gs1_prefix: '', company_category: '1' } });
    return 1;)"),
            "1");
  {
    auto c = g->app.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
      INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kgx', 'Chilo', 'kg', 'weight');
      INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Mulino Bianco');
      INSERT INTO foods (gtin, name, default_unit_of_measure_id, category_id)
        VALUES ('800', 'Mozzarella', (SELECT MAX(id) FROM units_of_measure), 1);
      INSERT INTO lots (lot_uuid, supplier_id, number, food_id, lot_type, expiration_date, unit_of_measure_id, status_id,
                        created_by)
        VALUES ('u1', (SELECT MAX(id) FROM companies), 'L1', (SELECT MAX(id) FROM foods), 'incoming', '2099-01-01',
                (SELECT MAX(id) FROM units_of_measure), 3, 1);
      INSERT INTO inventory_movements (lot_id, movement_type, quantity, movement_date, created_by)
        VALUES ((SELECT MAX(id) FROM lots), 'incoming', 12.5, date('now', 'localtime'), 1);
      INSERT INTO delivery_documents (document_number, document_date, sender_id, received_date)
        VALUES ('DDT1', date('now', 'localtime'), (SELECT MAX(id) FROM companies), date('now', 'localtime'));
      INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FA', 'Frigo A', 0, 4);
      INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature) VALUES
        ((SELECT MAX(id) FROM storage_units), 1, datetime('now', 'localtime'), 2),
        ((SELECT MAX(id) FROM storage_units), 1, datetime('now', 'localtime'), 7);)")
                    .has_value());
  }
  ASSERT_EQ(js("main", "setTimeout(() => location.reload(), 50); return 1;"), "1");
  settle(0.5);
  ASSERT_TRUE(page_holds("document.getElementById('login_button') && document.getElementById('login_user_name')"));
  ASSERT_EQ(js("main", R"(
    document.getElementById('login_user_name').value = 'titolare';
    document.getElementById('login_user_password').value = 'Password-1';
    document.getElementById('login_button').click();
    return 1;)"),
            "1");
  ASSERT_TRUE(
      page_holds("document.querySelectorAll('#dash_kpis .dash_kpi').length === 6 && "
                 "window.Chart && window.Chart.getChart(document.getElementById('chartTemp'))"));
  EXPECT_EQ(js("main", "return document.getElementById('page_title').textContent;"), "\"DASHBOARD\"");
  EXPECT_EQ(js("main", "return document.querySelector('.dash_kpi.warning .dash_kpi_value').textContent;"), "\"1\"");
  settle(1.0);  // the charts' first animation
  fs::path out = fs::path(test::gui_screenshot_dir()) / "gui_home_page.png";
  EXPECT_GT(write_snapshot(main, out), 0);
  EXPECT_GT(fs::file_size(out), 1000u);
}

namespace {

// A PNG of a window's visible page under the screenshot folder; false when none was made.
bool snapshot(const std::string& label, const std::string& name) {
  ShellWindow* w = g->shell->window(label);
  return w && write_snapshot(w, fs::path(test::gui_screenshot_dir()) / "gui-tour" / (name + ".png")) > 0;
}

// The page's problems now, as a JSON array of texts: console errors and uncaught errors since
// the last call (collected by the hook installed after login), a page that failed to load, a red
// banner, no page title, markup from the database that ran.
const char* kProblems = R"(
  const out = (window.__tourErrors || []).splice(0);
  const banner = document.querySelector('#message p')?.textContent || '';
  if (banner.includes('Impossibile caricare la pagina')) out.push('page not loaded: ' + banner);
  const area = document.getElementById('message');
  const bg = area ? (area.style.background || area.style.backgroundColor) : '';
  if (banner && bg.replace(/\s/g, '') === 'rgba(160,0,10,1)') out.push('red banner: ' + banner);
  if (!(document.getElementById('page_title')?.textContent || '').trim()) out.push('no page title');
  if (window.__xss) out.push('markup from the database ran');
  return out;)";

// What scrolls or spills sideways on the main window's page as shown, as a JSON array of texts
// (the Chromium tours' check, tests/e2e/sideways.js).
std::string sideways_problems() {
  std::ifstream in(test::sideways_script(), std::ios::binary);
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (source.empty()) return R"(["tests/e2e/sideways.js not found"])";
  std::string found = js("main", "return (" + source + ")(false);");
  if (found.empty() || found[0] != '[')
    return nlohmann::json::array({"the sideways check gave no list: " + found}).dump();
  return found;
}

// A page script: every word of a visible list cell or list value (a code, a number, a date, a word
// of a name; shorter than the long words that may break anywhere), and each of the `whole` texts
// wherever a cell shows it, on one line. Its answer: the texts split over lines, as
// [text, lines], then the `whole` texts that no cell showed.
std::string split_texts(const std::vector<std::string>& whole) {
  return R"(
    const whole = )" +
         nlohmann::json(whole).dump() + R"(;
    const lines = (node, from, to) => {
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(node, to);
      const tops = Array.from(range.getClientRects()).filter((r) => r.width > 0).map((r) => r.top).sort((a, b) => a - b);
      return tops.filter((t, i) => i === 0 || t - tops[i - 1] > 4).length;
    };
    const split = [];
    const shown = new Set();
    for (const cell of document.querySelectorAll('#app table td, #app dd')) {
      if (cell.getClientRects().length === 0) continue;
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        for (const m of node.data.matchAll(/\S+/g)) {
          if (m[0].length >= 19) continue;
          const n = lines(node, m.index, m.index + m[0].length);
          if (n > 1) split.push([m[0], n]);
        }
        for (const w of whole) {
          const at = node.data.indexOf(w);
          if (at < 0) continue;
          shown.add(w);
          const n = lines(node, at, at + w.length);
          if (n > 1) split.push([w, n]);
        }
      }
    }
    return [split, whole.filter((w) => !shown.has(w))];)";
}

// axe-core's findings of impact "serious" or "critical" on the main window's page as shown now, as a
// JSON array of texts; the script is put in the page the first time.
std::string accessibility_problems() {
  if (js("main", "return typeof window.axe === 'object';") != "true") {
    std::ifstream in(test::axe_script(), std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (source.empty()) return R"(["axe-core not found: run scripts/deps --test"])";
    js("main", "const s = document.createElement('script'); s.textContent = " + nlohmann::json(source).dump() +
                   "; document.head.appendChild(s); s.remove(); return 1;");
  }
  // Colours are judged once the page's fade-ins and colour transitions have ended (endless
  // animations, such as the login logo's turn, are left running).
  return js("main", R"(
    await Promise.all(document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity)
      .map((a) => a.finished.catch(() => {})));
    const r = await window.axe.run(document, { resultTypes: ['violations'] });
    return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical').map((v) =>
      v.id + ' (' + v.impact + ') ' + v.nodes.length + 'x: ' + v.nodes.slice(0, 3).map((n) => n.target.join(' ') + ' '
        + JSON.stringify((n.any[0] || n.all[0] || n.none[0] || {}).data || '')).join(' | '));)");
}

// The colours of a PNG's pixels inside a page rectangle (CSS pixels of the visible page).
struct Pixels {
  std::vector<std::array<int, 3>> rgb;
  int width = 0;  // pixels in a row
};

Pixels pixels_of(const fs::path& png, int x, int y, int w, int h) {
  Pixels out;
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return out;
  }
  cairo_surface_flush(s);
  const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
  const int stride = cairo_image_surface_get_stride(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  out.width = std::max(0, std::min(width, x + w) - std::max(0, x));
  for (int j = std::max(0, y); j < std::min(height, y + h); ++j)
    for (int i = std::max(0, x); i < std::min(width, x + w); ++i) {
      const uint32_t p = *reinterpret_cast<const uint32_t*>(data + j * stride + i * 4);
      out.rgb.push_back(
          {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff)});
    }
  cairo_surface_destroy(s);
  return out;
}

double luminance(const std::array<int, 3>& c) {
  auto lin = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c[0]) + 0.7152 * lin(c[1]) + 0.0722 * lin(c[2]);
}

double contrast(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The box colour (the most frequent) and the strongest contrast of any pixel against it.
std::pair<std::array<int, 3>, double> box_and_text_contrast(const Pixels& p) {
  std::map<std::array<int, 3>, int> count;
  for (const auto& c : p.rgb) ++count[c];
  std::array<int, 3> box{0, 0, 0};
  int most = 0;
  for (const auto& [c, n] : count)
    if (n > most) most = n, box = c;
  double best = 1;
  for (const auto& [c, n] : count) best = std::max(best, contrast(c, box));
  return {box, best};
}

// The contrast at which a thin horizontal stroke (the dash of an empty choice) is drawn: the mean
// luminance of the pixels of its two most inked rows against the box. A line that the text
// smoothing spreads over two rows in lighter tones reads at this contrast, however dark the
// darkest of its pixels.
double stroke_contrast(const Pixels& p) {
  const auto box = box_and_text_contrast(p).first;
  const double ground = luminance(box);
  if (p.width == 0) return 1;
  struct Row {
    double ink = 0, sum = 0;
    int n = 0;
  };
  std::vector<Row> rows(p.rgb.size() / p.width);
  for (size_t i = 0; i < rows.size() * p.width; ++i) {
    const auto& c = p.rgb[i];
    if (contrast(c, box) < 1.15) continue;
    Row& r = rows[i / p.width];
    r.ink += std::abs(luminance(c) - ground), r.sum += luminance(c), ++r.n;
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ink > b.ink; });
  double sum = 0;
  int n = 0;
  for (size_t i = 0; i < std::min<size_t>(2, rows.size()); ++i) sum += rows[i].sum, n += rows[i].n;
  if (n == 0) return 1;
  const double ink = sum / n;
  return (std::max(ink, ground) + 0.05) / (std::min(ink, ground) + 0.05);
}

// Waits until no command call of the main page is in flight (the pages mark them on the document
// element), twice in a row with a moment for the page to draw in between.
void settle_calls() {
  int idle = 0;
  for (int i = 0; i < 600 && idle < 2; ++i) {
    idle = js("main", "return !document.documentElement.hasAttribute('data-busy');") == "true" ? idle + 1 : 0;
    settle(0.05);
  }
}

// Waits until the page loader has put `page` in place (any page when empty) and run its start,
// then until its calls have answered.
void settle_page(const std::string& page = "") {
  const std::string check = "const r = document.documentElement.dataset.pageReady; return r !== undefined && (" +
                            std::string(page.empty() ? "true" : "r === '" + page + "'") + ");";
  for (int i = 0; i < 300 && js("main", check) != "true"; ++i) settle(0.05);
  settle_calls();
}

}  // namespace

// The pages in the real window, through the real bridge: logged in as the owner of a company
// whose category shows every menu entry, each entry opened from the menu and each tab clicked;
// no console or uncaught error, no failed page, no red banner, a title everywhere; the print
// windows opened by their labels. A PNG per page under screenshots/gui-tour.
namespace {

// The tour in one theme; the dark one goes on with the fields read from the window's picture and
// the print windows. Each theme is its own test, so that the two can run side by side in two
// processes (the test command registers them apart).
void tour(const std::string& theme) {
  const std::string xss = R"(<img src=x onerror=\"window.__xss=1\">)";
  // The window's page must have loaded (run alone, the tour is the first test to use it).
  ASSERT_TRUE(spin([] { return js("main", "return !!(window.mirelva && window.mirelva.invoke);") == "true"; }));
  auto seeded = js("main", R"(
    const inv = window.mirelva.invoke;
    const user = (nick, password, role) => ({ id: 0, nick_name: nick, password_hash: password, first_name: 'Mario',
      last_name: 'Rossi', role, email: null, phone: null, active: 1, last_login_at: null, failed_login_attempts: 0,
      created_at: '' });
    // The home-page test before this one may have made the owner and the company already (one
    // database for the whole run): then the owner logs in and the company becomes category 3.
    if (!(await inv('get_users')).some((u) => u.nick_name === 'titolare'))
      await inv('insert_user', { user: user('titolare', 'Password-1', 'owner') });
    await inv('login', { nick: 'titolare', password: 'Password-1' });
    const company = { id: 0, company_type: 'internal', legal_name: 'Trattoria )" +
                               xss + R"(',
      vat_number: 'IT00743110157', tax_code: 'IT00743110157', address: null, postal_code: null, city: 'Bologna',
      province: null, country: null, phone: null, email: null, pec: null, notes: '', created_by: 1, created_at: '',
      updated_at: '', gs1_prefix: '', company_category: '3' };
    const owner = await inv('get_owner_company_data');
    if (owner) await inv('update_owner_company', { company: { ...owner, legal_name: company.legal_name, company_category: '3' } });
    else await inv('insert_owner_company', { company });
    setTimeout(() => location.reload(), 0);
    return 1;)");
  ASSERT_EQ(seeded, "1");
  settle(1.0);
  for (int i = 0; i < 100 && js("main", "return !!document.getElementById('login_user_name');") != "true"; ++i)
    settle(0.1);
  ASSERT_EQ(js("main", R"(
    window.__tourErrors = [];
    const error = console.error.bind(console);
    console.error = (...a) => { window.__tourErrors.push('console: ' + a.map(String).join(' ')); error(...a); };
    window.addEventListener('error', (e) => window.__tourErrors.push('uncaught: ' + e.message));
    window.addEventListener('unhandledrejection', (e) => window.__tourErrors.push('uncaught: ' + String(e.reason)));
    document.getElementById('login_user_name').value = 'titolare';
    document.getElementById('login_user_password').value = 'Password-1';
    document.getElementById('login_button').click();
    return 1;)"),
            "1");
  ASSERT_TRUE(spin(
      [] {
        return js("main", R"(const c = document.querySelector('#login_container');
      return c === null || getComputedStyle(c).display === 'none';)") == "true";
      },
      20));
  settle_page("home");
  js("main", "(window.__tourErrors || []).splice(0); return 1;");

  auto entries = nlohmann::json::parse(js("main", R"(
    const out = [];
    for (const b of document.querySelectorAll('#navbar button[data-page]')) {
      if (b.offsetParent === null) continue;
      const page = b.getAttribute('data-page');
      const r = await fetch('pages/' + page + '/' + page + '.html');
      const text = r.ok ? await r.text() : '';
      out.push({ page, built: r.ok && !text.trim().toLowerCase().startsWith('<!doctype') });
    }
    return out;)"));
  ASSERT_GE(entries.size(), 12u) << entries.dump();
  // The size the tour looks at: 1280 x 800.
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  gtk_window_resize(main->window, 1280, 800);
  ASSERT_TRUE(spin([&] { return js("main", "return innerWidth === 1280 && innerHeight === 800;") == "true"; }, 10))
      << js("main", "return [innerWidth, innerHeight];");
  std::vector<std::string> problems;
  std::vector<std::string> findings;
  int visited = 0;
  // The header's toggle switches the theme in place, as the user does.
  js("main", "if (document.body.getAttribute('data-theme') !== '" + theme +
                 "') document.getElementById('themeToggle').click(); return 1;");
  ASSERT_EQ(js("main", "return document.body.getAttribute('data-theme');"), "\"" + theme + "\"");
  for (const auto& e : entries) {
    const std::string page = e["page"];
    EXPECT_TRUE(e["built"].get<bool>()) << page << ": no page files";
    if (!e["built"].get<bool>()) continue;
    js("main",
       "delete document.documentElement.dataset.pageReady; document.querySelector('#navbar button[data-page=\"" + page +
           "\"]').click(); return 1;");
    settle_page(page);
    for (const auto& p : nlohmann::json::parse(js("main", kProblems)))
      problems.push_back(page + ": " + p.get<std::string>());
    for (const auto& p : nlohmann::json::parse(sideways_problems()))
      problems.push_back(theme + " " + page + ": " + p.get<std::string>());
    const auto split = nlohmann::json::parse(js("main", split_texts({})));
    for (const auto& p : split[0]) problems.push_back(theme + " " + page + ": over two lines " + p.dump());
    for (const auto& f : nlohmann::json::parse(accessibility_problems()))
      findings.push_back(theme + " " + page + ": " + f.get<std::string>());
    EXPECT_TRUE(snapshot("main", page + "-" + theme)) << page;
    ++visited;
    auto tabs = nlohmann::json::parse(js("main", R"(
      return Array.from(document.querySelectorAll('#app .tab .tablinks[data-divToShow]'))
        .filter((b) => b.offsetParent !== null).map((b) => b.getAttribute('data-divToShow'));)"));
    for (const auto& t : tabs) {
      const std::string tab = t;
      js("main", "document.querySelector('#app .tab .tablinks[data-divToShow=\"" + tab + "\"]').click(); return 1;");
      settle_calls();
      for (const auto& p : nlohmann::json::parse(js("main", kProblems)))
        problems.push_back(page + " / " + tab + ": " + p.get<std::string>());
      for (const auto& p : nlohmann::json::parse(sideways_problems()))
        problems.push_back(theme + " " + page + " / " + tab + ": " + p.get<std::string>());
      const auto split_tab = nlohmann::json::parse(js("main", split_texts({})));
      for (const auto& p : split_tab[0])
        problems.push_back(theme + " " + page + " / " + tab + ": over two lines " + p.dump());
      for (const auto& f : nlohmann::json::parse(accessibility_problems()))
        findings.push_back(theme + " " + page + " / " + tab + ": " + f.get<std::string>());
      EXPECT_TRUE(snapshot("main", page + "-" + tab + "-" + theme)) << page << " / " << tab;
    }
  }
  EXPECT_EQ(visited, static_cast<int>(entries.size()));
  EXPECT_TRUE(problems.empty()) << nlohmann::json(problems).dump(2);
  EXPECT_TRUE(findings.empty()) << nlohmann::json(findings).dump(2);

  // In the dark theme, read from the window's own picture: a select's text stands out from its box
  // by at least 4.5:1, and an empty date field draws no date (without its format hint it is one
  // plain box) while its format hint is as readable.
  if (theme != "dark") {
    EXPECT_EQ(js("main", "return window.__xss === undefined;"), "true");
    return;
  }
  ASSERT_EQ(js("main", "return document.body.getAttribute('data-theme');"), "\"dark\"");
  js("main",
     "delete document.documentElement.dataset.pageReady; document.querySelector('#navbar "
     "button[data-page=\"sales\"]').click(); return 1;");
  settle_page("sales");
  const auto rect = [](const std::string& id) {
    return nlohmann::json::parse(
        js("main", "const e = document.getElementById('" + id +
                       "'); e.scrollIntoView({ block: 'center' }); "
                       "const r = e.getBoundingClientRect(); return [Math.round(r.left) + 3, Math.round(r.top) + 3, "
                       "Math.round(r.width) - 6, Math.round(r.height) - 6];"));
  };
  ASSERT_EQ(js("main", "document.getElementById('invoiceDate').value = ''; document.activeElement?.blur(); return 1;"),
            "1");
  settle(0.3);
  const fs::path shot = fs::path(test::gui_screenshot_dir()) / "gui-tour";
  auto select = rect("saleChannels");
  auto date = rect("invoiceDate");
  ASSERT_TRUE(snapshot("main", "fields-dark"));
  auto [select_box, select_contrast] = box_and_text_contrast(
      pixels_of(shot / "fields-dark.png", select[0], select[1], select[2].get<int>() - 30, select[3]));
  EXPECT_GE(select_contrast, 4.5) << "select text on its box";
  EXPECT_LT(luminance(select_box), 0.1) << "the select's box is dark in the dark theme";
  auto [date_box, hint_contrast] =
      box_and_text_contrast(pixels_of(shot / "fields-dark.png", date[0], date[1], date[2], date[3]));
  EXPECT_GE(hint_contrast, 4.5) << "format hint of the empty date on its box";
  js("main",
     "const d = document.getElementById('invoiceDate'); d.style.backgroundImage = 'none'; d.placeholder = ''; "
     "return 1;");
  settle(0.3);
  ASSERT_TRUE(snapshot("main", "fields-dark-no-hint"));
  auto [bare_box, bare_contrast] = box_and_text_contrast(
      pixels_of(shot / "fields-dark-no-hint.png", date[0], date[1], date[2].get<int>() - 40, date[3]));
  EXPECT_LT(bare_contrast, 1.2) << "an empty date field draws nothing but its box";
  js("main",
     "const d = document.getElementById('invoiceDate'); d.style.backgroundImage = ''; d.placeholder = 'gg/mm/aaaa'; "
     "return 1;");
  // A filled date, as the user reads it (day first: the web view's language is Italian whatever
  // the process's locale, which this run leaves unset): a picture to look at.
  js("main",
     "const d = document.getElementById('invoiceDate'); d.value = '2026-12-17'; "
     "d.dispatchEvent(new Event('input', { bubbles: true })); return 1;");
  settle(0.3);
  EXPECT_TRUE(snapshot("main", "date-filled-dark"));
  EXPECT_EQ(js("main", "return navigator.language;"), "\"it-IT\"");

  // The print windows, each opened under its label.
  const std::pair<const char*, const char*> prints[] = {
      {"print-food-label", "../pages/label/label.html"},
      {"stampa-anomalia", "pages/temperature/temperature_anomaly_print.html"},
      {"stampa-elenco-anomalie", "pages/temperature/temperature_anomalies_list_print.html"},
  };
  for (const auto& [label, url] : prints) {
    // A page that is not there is answered with the start page itself.
    if (js("main", std::string("const r = await fetch('") + url +
                       "'); return r.ok && !(await r.text()).includes('id=\"navbar\"');") != "true")
      continue;
    ASSERT_EQ(js("main", std::string("await window.mirelva.window.create('") + label + "', { url: '" + url +
                             "', title: 'Stampa', width: 800, height: 600, parent: 'main' }); return 1;"),
              "1")
        << label;
    ShellWindow* w = g->shell->window(label);
    ASSERT_TRUE(w) << label;
    ASSERT_TRUE(spin([&] { return w->loaded; })) << label;
    settle(0.5);
    EXPECT_TRUE(snapshot(label, label)) << label;
    EXPECT_EQ(js(label, "return document.title !== '' || document.body.children.length > 0;"), "true") << label;
    js("main", std::string("await (await window.mirelva.window.getByLabel('") + label + "')).close(); return 1;");
    EXPECT_TRUE(spin([&] { return g->shell->window(label) == nullptr; })) << label;
  }
  EXPECT_EQ(js("main", "return window.__xss === undefined;"), "true");
}

}  // namespace

TEST(GuiShell, TourOfEveryPageInTheRealWindowDark) { tour("dark"); }
TEST(GuiShell, TourOfEveryPageInTheRealWindowLight) { tour("light"); }

// ------------------------------------------------------------------ the pages as a cook uses them
// Clicks and keys reach the page as the window's own input events (GDK's test events through the
// display server), not as page scripts.
namespace {

// The main page's web view: its GDK window and the offset of the page inside it.
struct ViewInput {
  GdkWindow* window = nullptr;
  int dx = 0, dy = 0;
};

ViewInput view_input() {
  ViewInput in;
  ShellWindow* main = g->shell->window("main");
  if (!main) return in;
  GtkWidget* view = GTK_WIDGET(main->view);
  in.window = gtk_widget_get_window(view);
  if (!gtk_widget_get_has_window(view)) {
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    in.dx = a.x;
    in.dy = a.y;
  }
  gtk_window_present(main->window);
  gtk_widget_grab_focus(view);
  return in;
}

// A left click at a point of the visible page (CSS pixels; the tests run at scale 1).
void click_page(int x, int y) {
  ViewInput in = view_input();
  ASSERT_TRUE(in.window);
  ASSERT_TRUE(gdk_test_simulate_button(in.window, x + in.dx, y + in.dy, 1, GdkModifierType(0), GDK_BUTTON_PRESS));
  settle(0.05);
  ASSERT_TRUE(gdk_test_simulate_button(in.window, x + in.dx, y + in.dy, 1, GdkModifierType(0), GDK_BUTTON_RELEASE));
  settle(0.2);
}

// Types `text` key by key (digits, letters and the slash).
void type_keys(const std::string& text) {
  ViewInput in = view_input();
  ASSERT_TRUE(in.window);
  for (char c : text) {
    const guint key = c == '/' ? GDK_KEY_slash : gdk_unicode_to_keyval(static_cast<guint32>(c));
    ASSERT_TRUE(gdk_test_simulate_key(in.window, -1, -1, key, GdkModifierType(0), GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(in.window, -1, -1, key, GdkModifierType(0), GDK_KEY_RELEASE));
    settle(0.03);
  }
  settle(0.2);
}

// The centre of an element of the main page, scrolled into view first unless `scroll` is false.
std::pair<int, int> centre_of(const std::string& selector, bool scroll = true) {
  auto r = nlohmann::json::parse(
      js("main", "const e = document.querySelector('" + selector + "'); if (!e) return [-1, -1]; " +
                     (scroll ? "e.scrollIntoView({ block: 'center', behavior: 'instant' }); " : "") +
                     "const r = e.getBoundingClientRect(); "
                     "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"));
  return {r[0].get<int>(), r[1].get<int>()};
}

// A page expression's JSON text once it is `want` (the page answers input a moment later), or
// what it is after 10 s.
std::string once(const std::string& body, const std::string& want) {
  std::string now;
  spin(
      [&] {
        now = js("main", body);
        return now == want;
      },
      10);
  return now;
}

// Logged in as the owner of a company at the given size, in the given theme; the page asked for
// opened from the menu (and its tab, when one is named).
void open_as_owner(const std::string& page, const std::string& tab, const std::string& theme) {
  ASSERT_TRUE(spin([] { return js("main", "return !!(window.mirelva && window.mirelva.invoke);") == "true"; }));
  if (js("main", "return !!document.querySelector('#navbar button[data-page=\"" + page +
                     "\"]') && getComputedStyle(document.getElementById('navbar')).display !== 'none';") != "true") {
    ASSERT_EQ(js("main", R"(
      const inv = window.mirelva.invoke;
      if (!(await inv('get_users')).some((u) => u.nick_name === 'titolare'))
        await inv('insert_user', { user: { id: 0, nick_name: 'titolare', password_hash: 'Password-1', first_name: 'Mario',
          last_name: 'Rossi', role: 'owner', email: null, phone: null, active: 1, last_login_at: null,
          failed_login_attempts: 0, created_at: '' } });
      await inv('login', { nick: 'titolare', password: 'Password-1' });
      if (!(await inv('get_owner_company_data')))
        await inv('insert_owner_company', { company: { id: 0, company_type: 'internal', legal_name: 'Trattoria Rossi',
          vat_number: 'IT00743110157', tax_code: 'IT00743110157', address: null, postal_code: null, city: 'Bologna',
          province: null, country: null, phone: null, email: null, pec: null, notes: '', created_by: 1, created_at: '',
          updated_at: '', gs1_prefix: '', company_category: '3' } });
      window.__beforeReload = 1;
      setTimeout(() => location.reload(), 0);
      return 1;)"),
              "1");
    settle(1.0);
    ASSERT_TRUE(
        page_holds("window.__beforeReload === undefined && document.getElementById('login_button') && "
                   "document.getElementById('login_user_name')"));
    ASSERT_EQ(js("main", R"(
      document.getElementById('login_user_name').value = 'titolare';
      document.getElementById('login_user_password').value = 'Password-1';
      document.getElementById('login_button').click();
      return 1;)"),
              "1");
    settle_page("home");
    settle(1.0);
    ASSERT_EQ(js("main", "return getComputedStyle(document.getElementById('navbar')).display;"), "\"flex\"") << js(
        "main", "return [document.documentElement.dataset.page, document.querySelector('#message p')?.textContent];");
  }
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  gtk_window_resize(main->window, 1280, 800);
  ASSERT_TRUE(spin([&] { return js("main", "return innerWidth === 1280 && innerHeight === 800;") == "true"; }, 10));
  js("main", "if (document.body.getAttribute('data-theme') !== '" + theme +
                 "') document.getElementById('themeToggle').click(); return 1;");
  ASSERT_EQ(js("main", "return document.body.getAttribute('data-theme');"), "\"" + theme + "\"");
  js("main", "delete document.documentElement.dataset.pageReady; document.querySelector('#navbar button[data-page=\"" +
                 page + "\"]').click(); return 1;");
  settle_page(page);
  if (!tab.empty()) {
    js("main", "document.querySelector('#app .tablinks[data-divToShow=\"" + tab + "\"]').click(); return 1;");
    settle_calls();
  }
  settle(0.3);
}

}  // namespace

// A date field takes the date typed after a click, with or without its slashes; the calendar that
// the click opens is Italian, starts its weeks on Monday and leaves the keys to the field.
TEST(GuiShell, CookTypesADateAfterClickingTheField) {
  open_as_owner("lots-in", "newLotIN", "dark");
  for (const std::string typed : {"18/03/2024", "18032024"}) {
    SCOPED_TRACE(typed);
    ASSERT_EQ(js("main", "document.getElementById('ddtDate').value = ''; document.activeElement?.blur(); return 1;"),
              "1");
    auto [x, y] = centre_of("#ddtDate");
    click_page(x, y);
    EXPECT_EQ(js("main", R"(
      const p = document.querySelector('.date-picker');
      return [document.activeElement?.id, !!p,
              Array.from(p?.querySelectorAll('.date-picker-weekday') || []).map((d) => d.textContent).join(' ')];)"),
              R"(["ddtDate",true,"lu ma me gi ve sa do"])");
    type_keys(typed);
    const std::string want = R"(["2024-03-18","18/03/2024",true,"marzo 2024"])";
    EXPECT_EQ(once(R"(
      const f = document.getElementById('ddtDate');
      return [f.value, HTMLInputElement.prototype.__lookupGetter__('value').call(f), document.activeElement === f,
              document.querySelector('.date-picker-title')?.textContent];)",
                   want),
              want);
  }
  EXPECT_TRUE(snapshot("main", "date-typed-dark"));
  // A day picked in the calendar with the mouse; the field keeps the keyboard.
  auto [dx, dy] = centre_of(".date-picker-day[data-date=\"2024-03-24\"]", false);
  click_page(dx, dy);
  const std::string picked = R"(["2024-03-24",true,false])";
  EXPECT_EQ(once(R"(
    const f = document.getElementById('ddtDate');
    return [f.value, document.activeElement === f, !!document.querySelector('.date-picker')];)",
                 picked),
            picked);
}

// The temperature page's date-time fields are the window's own date fields with a time: typed after
// a click (with or without separators), the day then picked from the same calendar keeping the
// time typed; in both themes.
TEST(GuiShell, CookTypesADateAndTimeAfterClickingTheField) {
  for (const std::string theme : {"dark", "light"}) {
    SCOPED_TRACE(theme);
    open_as_owner("temperature", "newCheck", theme);
    EXPECT_EQ(js("main", R"(
      return ['checkDate', 'anomalyDate'].map((id) => { const f = document.getElementById(id);
        return [f.type, f.getAttribute('data-date'), f.placeholder]; });)"),
              R"([["text","datetime","gg/mm/aaaa hh:mm"],["text","datetime","gg/mm/aaaa hh:mm"]])");
    // Typed: the text stays as typed; twelve digits are shown at once in their form.
    for (const auto& [typed, shown] : {std::pair<std::string, std::string>{"18/03/2024 07.15", "18/03/2024 07.15"},
                                       {"180320240715", "18/03/2024 07:15"}}) {
      SCOPED_TRACE(typed);
      ASSERT_EQ(
          js("main", "document.getElementById('checkDate').value = ''; document.activeElement?.blur(); return 1;"),
          "1");
      auto [x, y] = centre_of("#checkDate");
      click_page(x, y);
      EXPECT_EQ(js("main", R"(
        const p = document.querySelector('.date-picker');
        return [document.activeElement?.id, !!p,
                Array.from(p?.querySelectorAll('.date-picker-weekday') || []).map((d) => d.textContent).join(' ')];)"),
                R"(["checkDate",true,"lu ma me gi ve sa do"])");
      type_keys(typed);
      const std::string want = R"(["2024-03-18T07:15",")" + shown + R"(",true,"marzo 2024"])";
      EXPECT_EQ(once(R"(
        const f = document.getElementById('checkDate');
        return [f.value, HTMLInputElement.prototype.__lookupGetter__('value').call(f), document.activeElement === f,
                document.querySelector('.date-picker-title')?.textContent];)",
                     want),
                want);
    }
    EXPECT_TRUE(snapshot("main", "date-time-typed-" + theme));
    // A day picked in the calendar with the mouse keeps the time; the field keeps the keyboard.
    auto [dx, dy] = centre_of(".date-picker-day[data-date=\"2024-03-24\"]", false);
    click_page(dx, dy);
    const std::string picked = R"(["2024-03-24T07:15","24/03/2024 07:15",true,false])";
    EXPECT_EQ(once(R"(
      const f = document.getElementById('checkDate');
      return [f.value, HTMLInputElement.prototype.__lookupGetter__('value').call(f), document.activeElement === f,
              !!document.querySelector('.date-picker')];)",
                   picked),
              picked);
    EXPECT_TRUE(snapshot("main", "date-time-picked-" + theme));
  }
}

// An empty date field with the focus shows its format as a placeholder, never a date it does not
// hold, and the light theme's placeholders read at 4.5:1 and more.
TEST(GuiShell, CookSeesTheEmptyDatePlaceholderReadably) {
  open_as_owner("lots-in", "newLotIN", "light");
  ASSERT_EQ(js("main", "document.getElementById('ddtDate').value = ''; document.activeElement?.blur(); return 1;"),
            "1");
  auto [x, y] = centre_of("#ddtDate");
  click_page(x, y);
  // The calendar closed with Escape: the field alone, as the cook sees it.
  ViewInput in = view_input();
  ASSERT_TRUE(gdk_test_simulate_key(in.window, -1, -1, GDK_KEY_Escape, GdkModifierType(0), GDK_KEY_PRESS));
  ASSERT_TRUE(gdk_test_simulate_key(in.window, -1, -1, GDK_KEY_Escape, GdkModifierType(0), GDK_KEY_RELEASE));
  settle(0.3);
  EXPECT_EQ(js("main", R"(
    const f = document.getElementById('ddtDate');
    return [document.activeElement === f, f.value, f.matches(':placeholder-shown'), f.placeholder,
            !!document.querySelector('.date-picker')];)"),
            R"([true,"",true,"gg/mm/aaaa",false])");
  auto field = nlohmann::json::parse(js("main", R"(
    const r = document.getElementById('ddtDate').getBoundingClientRect();
    return [Math.round(r.left) + 4, Math.round(r.top) + 4, Math.round(r.width) - 44, Math.round(r.height) - 8];)"));
  ASSERT_TRUE(snapshot("main", "date-empty-focused-light"));
  const fs::path shot = fs::path(test::gui_screenshot_dir()) / "gui-tour" / "date-empty-focused-light.png";
  auto [box, text] = box_and_text_contrast(pixels_of(shot, field[0], field[1], field[2], field[3]));
  EXPECT_GE(text, 4.5) << "placeholder on its field";
  EXPECT_GT(luminance(box), 0.6) << "a light field in the light theme";
  // Any text field's placeholder, the same.
  const std::string search = js("main", R"(
    const f = Array.from(document.querySelectorAll('#app input[placeholder]:not([data-date])'))
      .find((e) => e.getClientRects().length > 0 && e.value === '');
    if (!f) return null;
    f.scrollIntoView({ block: 'center', behavior: 'instant' });
    f.blur();
    const r = f.getBoundingClientRect();
    return [Math.round(r.left) + 4, Math.round(r.top) + 4, Math.round(r.width) - 8, Math.round(r.height) - 8];)");
  if (search != "null") {
    auto r = nlohmann::json::parse(search);
    settle(0.2);
    ASSERT_TRUE(snapshot("main", "placeholder-light"));
    auto [b, t] = box_and_text_contrast(
        pixels_of(fs::path(test::gui_screenshot_dir()) / "gui-tour" / "placeholder-light.png", r[0], r[1], r[2], r[3]));
    EXPECT_GE(t, 4.5) << "placeholder of a text field";
  }
  // The mark of a select with nothing chosen ("—") reads as well, the whole of its stroke and not
  // only its darkest pixels, in both themes.
  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    open_as_owner("assets", "equipment", theme);
    const std::string empty_select = js("main", R"(
      const s = Array.from(document.querySelectorAll('#app select'))
        .find((e) => e.getClientRects().length > 0 && e.selectedOptions[0]?.textContent === '—');
      if (!s) return null;
      s.blur();
      s.scrollIntoView({ block: 'center', behavior: 'instant' });
      const r = s.getBoundingClientRect();
      return [Math.round(r.left) + 4, Math.round(r.top) + 4, Math.round(r.width) - 44, Math.round(r.height) - 8];)");
    ASSERT_NE(empty_select, "null") << "a select showing its empty mark: "
                                    << js("main", R"(return Array.from(document.querySelectorAll('#app select'))
                                            .map((e) => [e.id, e.getClientRects().length, e.selectedOptions[0]?.textContent,
                                            document.documentElement.dataset.page]);)");
    auto r = nlohmann::json::parse(empty_select);
    settle(0.2);
    ASSERT_TRUE(snapshot("main", "empty-select-" + theme));
    const Pixels mark = pixels_of(
        fs::path(test::gui_screenshot_dir()) / "gui-tour" / ("empty-select-" + theme + ".png"), r[0], r[1], r[2], r[3]);
    EXPECT_GE(box_and_text_contrast(mark).second, 4.5) << "the empty mark of a select";
    EXPECT_GE(stroke_contrast(mark), 4.5) << "the empty mark's stroke as a whole";
  }
}

// The header and the menu stay in view: the page area scrolls, the window does not, and a page
// that fits shows no scroll bar.
TEST(GuiShell, CookKeepsMenuAndHeaderAtTheBottomOfTheLongestPage) {
  open_as_owner("lots-in", "newLotIN", "dark");
  const char* in_view = R"(
    const inside = (e) => { const r = e.getBoundingClientRect();
      return r.width > 0 && r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth; };
    const menu = Array.from(document.querySelectorAll('#navbar button[data-page]')).filter((b) => b.offsetParent);
    return [document.scrollingElement.scrollTop, document.scrollingElement.scrollHeight <= innerHeight,
            menu.length > 10 && menu.every(inside),
            ['page_title', 'themeToggle', 'user_icon'].map((id) => inside(document.getElementById(id)))];)";
  // Scrolled to the bottom of the page's area (as the wheel does, the area scrolls).
  ASSERT_EQ(js("main", R"(
    const area = document.getElementById('main_container');
    area.scrollTop = area.scrollHeight;
    return area.scrollHeight > area.clientHeight && area.scrollTop > 0;)"),
            "true")
      << "NUOVO ACQUISTO is longer than the window";
  settle(0.3);
  EXPECT_EQ(js("main", in_view), "[0,true,true,[true,true,true]]");
  EXPECT_TRUE(snapshot("main", "menu-at-bottom-dark"));
  // A field of the page's top clicked: the page area comes back to it, the menu stays.
  auto [x, y] = centre_of("#ddtNumber");
  click_page(x, y);
  EXPECT_EQ(js("main", in_view), "[0,true,true,[true,true,true]]");
  // A page that fits: nothing scrolls, not by a pixel.
  js("main", "document.querySelector('#app .tablinks[data-divToShow=\"storage\"]').click(); return 1;");
  settle_calls();
  EXPECT_EQ(js("main", R"(
    const area = document.getElementById('main_container');
    return [document.scrollingElement.scrollHeight - innerHeight, area.scrollHeight - area.clientHeight];)"),
            "[0,0]");
}

// A banner has a place of its own: it covers neither the page's title nor a field, and its words
// read on it in the light theme.
TEST(GuiShell, CookSeesBannersCoverNeitherTitleNorField) {
  open_as_owner("lots-in", "newLotIN", "light");
  for (const std::string scroll : {"0", "area.scrollHeight"}) {
    SCOPED_TRACE(scroll);
    ASSERT_EQ(js("main", "const area = document.getElementById('main_container'); area.scrollTop = " + scroll +
                             "; const { notify } = await import('./scripts/notify.js'); "
                             "notify.warning('Lotto registrato: controlla le temperature del frigo.', "
                             "{ sound: false, wait: 60000 }); return 1;"),
              "1");
    settle(0.4);
    EXPECT_EQ(js("main", R"(
      const m = document.getElementById('message').getBoundingClientRect();
      const over = (r) => r.width > 0 && r.left < m.right && m.left < r.right && r.top < m.bottom && m.top < r.bottom;
      const title = document.createRange();
      title.selectNodeContents(document.getElementById('page_title'));
      // A field is seen only inside the page area's visible part.
      const area = document.getElementById('main_container').getBoundingClientRect();
      const seen = (e) => { const r = e.getBoundingClientRect();
        const top = Math.max(r.top, area.top), bottom = Math.min(r.bottom, area.bottom);
        return { left: r.left, right: r.right, top, bottom, width: bottom > top ? r.width : 0 }; };
      const covered = Array.from(document.querySelectorAll('#app input, #app select, #app textarea, #app button'))
        .filter((e) => e.getClientRects().length > 0 && over(seen(e))).map((e) => e.id || e.tagName);
      return [m.height > 0, over(title.getBoundingClientRect()), covered];)"),
              R"([true,false,[]])");
  }
  ASSERT_TRUE(snapshot("main", "banner-light"));
  auto m = nlohmann::json::parse(js("main", R"(
    const r = document.querySelector('#message p').getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];)"));
  auto [box, text] = box_and_text_contrast(
      pixels_of(fs::path(test::gui_screenshot_dir()) / "gui-tour" / "banner-light.png", m[0], m[1], m[2], m[3]));
  EXPECT_GE(text, 4.5) << "the banner's words on it";
  js("main", "const { notify } = await import('./scripts/notify.js'); notify.clear(); return 1;");
}

// A banner's icon sits just before its words, whatever its kind, theme and the window's size: its
// box is no wider than its glyph, which is drawn inside it.
TEST(GuiShell, CookSeesTheBannerIconJustBeforeItsWords) {
  for (const std::string theme : {"dark", "light"}) {
    open_as_owner("lots-in", "newLotIN", theme);
    ShellWindow* main = g->shell->window("main");
    ASSERT_TRUE(main);
    for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{900, 500}}) {
      gtk_window_resize(main->window, width, height);
      ASSERT_TRUE(spin([&, w = width] { return js("main", "return innerWidth;") == std::to_string(w); }, 10));
      for (const std::string kind : {"error", "warning", "success"}) {
        const std::string name = "banner-icon-" + kind + "-" + theme + "-" + std::to_string(width);
        SCOPED_TRACE(name);
        ASSERT_EQ(js("main", "const { notify } = await import('./scripts/notify.js'); notify." + kind +
                                 "('Lotto registrato: controlla le temperature del frigo.', { sound: false, wait: "
                                 "60000 }); return 1;"),
                  "1");
        settle(0.4);
        auto r = nlohmann::json::parse(js("main", R"(
          const icon = document.querySelector('#message .fontAwesome').getBoundingClientRect();
          const words = document.querySelector('#message p').getBoundingClientRect();
          const size = parseFloat(getComputedStyle(document.querySelector('#message .fontAwesome')).fontSize);
          return [Math.round(icon.left), Math.round(icon.top), Math.round(icon.width), Math.round(icon.height),
                  Math.round(words.left - icon.right), Math.round(icon.width / size * 100)];)"));
        EXPECT_LE(r[5].get<int>(), 120) << "icon box of " << r[2] << " px";
        EXPECT_GE(r[4].get<int>(), 0);
        EXPECT_LE(r[4].get<int>(), 12) << "between the icon and the words";
        ASSERT_TRUE(snapshot("main", name));
        auto [box, glyph] = box_and_text_contrast(
            pixels_of(fs::path(test::gui_screenshot_dir()) / "gui-tour" / (name + ".png"), r[0], r[1], r[2], r[3]));
        EXPECT_GE(glyph, 3.0) << "the glyph drawn in its box";
      }
    }
  }
  js("main", "const { notify } = await import('./scripts/notify.js'); notify.clear(); return 1;");
}

// The lines of a new delivery show every column, the delete column whole, at the window's sizes
// down to its smallest and in both themes; also while the list is empty.
TEST(GuiShell, CookSeesEveryColumnOfTheNewDeliveryLines) {
  open_as_owner("lots-in", "newLotIN", "dark");
  {
    auto c = g->app.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
      INSERT INTO companies (company_type, legal_name) SELECT 'supplier', 'Latteria Neri Srl'
        WHERE NOT EXISTS (SELECT 1 FROM companies WHERE legal_name = 'Latteria Neri Srl');
      INSERT INTO companies (company_type, legal_name) SELECT 'manufacturer', 'Caseificio Blu'
        WHERE NOT EXISTS (SELECT 1 FROM companies WHERE legal_name = 'Caseificio Blu');)"));
  }
  const char* fit = R"(
    const table = document.getElementById('linesTable');
    const frame = table.parentElement;
    table.scrollIntoView({ block: 'center', behavior: 'instant' });
    const last = table.querySelector('thead th:last-child').getBoundingClientRect();
    return [frame.scrollWidth - frame.clientWidth, last.right <= frame.getBoundingClientRect().right,
            Math.round(last.width) >= 36];)";
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  const std::pair<int, int> sizes[] = {{1280, 800}, {1024, 550}, {900, 500}};
  for (const std::string theme : {"dark", "light"}) {
    open_as_owner("lots-in", "newLotIN", theme);
    // The page has drawn its empty list.
    ASSERT_TRUE(page_holds("document.querySelector('#linesTableBody tr.placeholder')"));
    for (const auto& [width, height] : sizes) {
      gtk_window_resize(main->window, width, height);
      ASSERT_TRUE(spin([&, w = width] { return js("main", "return innerWidth;") == std::to_string(w); }, 10));
      settle(0.2);
      EXPECT_EQ(js("main", fit), "[0,true,true]") << theme << " empty at " << width;
    }
    ASSERT_EQ(js("main", R"(
      const set = (id, v) => { const f = document.getElementById(id); f.value = v;
        f.dispatchEvent(new Event('input', { bubbles: true })); f.dispatchEvent(new Event('change', { bubbles: true })); };
      set('carrierName', 'Trasporti Veloci');
      set('supplierName', 'Latteria Neri Srl');
      set('ddtDate', '2026-01-10');
      set('ddtNumber', 'DDT-1');
      set('producerName', 'Caseificio Blu');
      set('lotNumber', 'L-2612-1');
      set('foodBarcode', '8001234500012');
      set('expirationDate', '2030-06-30');
      set('foodName', 'Ricotta fresca di pecora');
      const um = Array.from(document.getElementById('foodUm').options).find((o) => o.value !== '');
      set('foodUm', um ? um.value : '');
      set('foodOrigin', 'Italia');
      set('foodQuantity', '4');
      document.getElementById('addLotBtn').click();
      for (let i = 0; i < 100 && document.querySelectorAll('#controlBlocks .control-block').length === 0; i++)
        await new Promise((r) => setTimeout(r, 50));
      return document.querySelectorAll('#linesTableBody tr:not(.placeholder)').length === 1 ? 1
        : [document.querySelector('#message p')?.textContent, document.getElementById('linesTableBody').innerHTML, document.querySelectorAll('#controlBlocks .control-block').length];)"),
              "1");
    for (const auto& [width, height] : sizes) {
      gtk_window_resize(main->window, width, height);
      ASSERT_TRUE(spin([&, w = width] { return js("main", "return innerWidth;") == std::to_string(w); }, 10));
      settle(0.3);
      EXPECT_EQ(js("main", fit), "[0,true,true]") << theme << " with a line at " << width;
      EXPECT_TRUE(snapshot("main", "lots-in-lines-" + theme + "-" + std::to_string(width)));
    }
  }
}

// A delivery saved through its form, then STOCCAGGIO opened at once, a few times over: the page
// answers each time and the window's web process lives on.
TEST(GuiShell, CookSavesADeliveryThenOpensStorage) {
  open_as_owner("lots-in", "newLotIN", "dark");
  {
    auto c = g->app.state->pool->acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
      INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Ortofrutta Bianchi Srl');
      INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Caseificio Verdi');
      INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('kgd', 'Chilogrammo', 'kg', 'weight');
      INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FD', 'Frigo D', 0, 4);)"));
  }
  // The page again, so that its lists know the new rows.
  open_as_owner("lots-in", "newLotIN", "dark");
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string n = std::to_string(round);
    ASSERT_EQ(js("main", R"(
      const set = (id, v, ev = 'input') => { const f = document.getElementById(id); f.value = v;
        f.dispatchEvent(new Event(ev, { bubbles: true })); f.dispatchEvent(new Event('change', { bubbles: true })); };
      set('carrierName', 'Trasporti Veloci');
      set('supplierName', 'Ortofrutta Bianchi Srl');
      set('ddtDate', '2026-01-10');
      set('ddtNumber', 'DDT-)" +
                             n + R"(');
      set('producerName', 'Caseificio Verdi');
      set('lotNumber', 'L-2612-)" +
                             n + R"(');
      set('foodBarcode', '8001234500)" +
                             n + R"(');
      set('expirationDate', '2030-06-30');
      set('foodName', 'Ricotta )" +
                             n + R"(');
      const um = Array.from(document.getElementById('foodUm').options).find((o) => o.value !== '');
      set('foodUm', um ? um.value : '');
      set('foodOrigin', 'Italia');
      set('foodQuantity', '4');
      document.getElementById('addLotBtn').click();
      for (let i = 0; i < 100 && document.querySelectorAll('#controlBlocks .control-block').length === 0; i++)
        await new Promise((r) => setTimeout(r, 50));
      const added = document.querySelectorAll('#controlBlocks .control-block').length;
      if (added !== 1) return 'no line: ' + (document.querySelector('#message p')?.textContent || '');
      setTimeout(() => document.getElementById('saveDeliveryBtn').click(), 0);
      return 1;)"),
              "1");
    GtkMessageDialog* dialog = nullptr;
    ASSERT_TRUE(spin([&] { return (dialog = open_message_dialog()) != nullptr; }, 20));
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    ASSERT_TRUE(
        page_holds("(document.querySelector('#message p')?.textContent || '')"
                   ".includes('I dati sono stati salvati correttamente')"))
        << js("main", "return document.querySelector('#message p')?.textContent;");
    // STOCCAGGIO straight after the save, as the cook did.
    js("main", "document.querySelector('#app .tablinks[data-divToShow=\"storage\"]').click(); return 1;");
    settle_calls();
    EXPECT_EQ(js("main",
                 "return [document.getElementById('page_title').textContent !== '', "
                 "getComputedStyle(document.getElementById('storage')).display !== 'none'];"),
              "[true,true]");
    js("main", "document.querySelector('#app .tablinks[data-divToShow=\"newLotIN\"]').click(); return 1;");
    settle_calls();
  }
  EXPECT_TRUE(snapshot("main", "storage-after-saves-dark"));
}

// The keyboard and the lists of a cook's first tasks, in the real window: keys are sent to the web
// view (and to the window's own message dialogs) as the keyboard sends them.
namespace {

// One key, pressed and released, sent to `target` (the web view, or a message dialog).
void press_key(GtkWidget* target, guint keyval) {
  GdkDisplay* display = gtk_widget_get_display(target);
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n);
  GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
  for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    GdkEvent* e = gdk_event_new(type);
    e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(target)));
    e->key.send_event = TRUE;
    e->key.time = GDK_CURRENT_TIME;
    e->key.keyval = keyval;
    e->key.hardware_keycode = n > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    e->key.group = n > 0 ? static_cast<guint8>(keys[0].group) : 0;
    if (keyboard) gdk_event_set_device(e, keyboard);
    gtk_widget_event(target, e);
    gdk_event_free(e);
  }
  g_free(keys);
  settle(0.05);
}

void press_in_page(guint keyval) {
  ShellWindow* main = g->shell->window("main");
  gtk_widget_grab_focus(GTK_WIDGET(main->view));
  press_key(GTK_WIDGET(main->view), keyval);
}

// The owner logged in through the login page, the business of a category that shows every menu
// entry (the home-page test before may have made both already).
void owner_logged_in() {
  ASSERT_TRUE(spin([] { return js("main", "return !!(window.mirelva && window.mirelva.invoke);") == "true"; }));
  ASSERT_EQ(js("main", R"(
    const inv = window.mirelva.invoke;
    if (!(await inv('get_users')).some((u) => u.nick_name === 'titolare'))
      await inv('insert_user', { user: { id: 0, nick_name: 'titolare', password_hash: 'Password-1', first_name: 'Mario',
        last_name: 'Rossi', role: 'owner', email: null, phone: null, active: 1, last_login_at: null,
        failed_login_attempts: 0, created_at: '' } });
    await inv('login', { nick: 'titolare', password: 'Password-1' });
    const owner = await inv('get_owner_company_data');
    const company = { id: 0, company_type: 'internal', legal_name: 'Trattoria Rossi', vat_number: 'IT00743110157',
      tax_code: 'IT00743110157', address: null, postal_code: null, city: 'Bologna', province: null, country: null,
      phone: null, email: null, pec: null, notes: '', created_by: 1, created_at: '', updated_at: '', gs1_prefix: '',
      company_category: '3' };
    if (owner) await inv('update_owner_company', { company: { ...owner, company_category: '3' } });
    else await inv('insert_owner_company', { company });
    setTimeout(() => location.reload(), 0);
    return 1;)"),
            "1");
  settle(1.0);
  ASSERT_TRUE(page_holds("document.getElementById('login_user_name') && document.getElementById('login_button')"));
  // The login page binds its button once its script has run: under load a first click can come
  // before that, so the click is repeated while the login page stays.
  bool in = false;
  for (int attempt = 0; attempt < 3 && !in; ++attempt) {
    js("main", R"(
    document.getElementById('login_user_name').value = 'titolare';
    document.getElementById('login_user_password').value = 'Password-1';
    document.getElementById('login_button')?.click();
    return 1;)");
    in = page_holds(
        "(() => { const c = document.querySelector('#login_container'); "
        "return c === null || getComputedStyle(c).display === 'none'; })()",
        20);
  }
  ASSERT_TRUE(in) << "the login page stayed";
  settle_page("home");
}

// Opens `page` from the menu and, when given, its tab; waits until both have settled.
void open_tab(const std::string& page, const std::string& tab = "") {
  js("main", "delete document.documentElement.dataset.pageReady; document.querySelector('#navbar button[data-page=\"" +
                 page + "\"]').click(); return 1;");
  settle_page(page);
  if (tab.empty()) return;
  js("main", "document.querySelector('#app .tab .tablinks[data-divToShow=\"" + tab + "\"]').click(); return 1;");
  settle_calls();
}

// The banner's text now.
std::string banner() { return js("main", "return document.querySelector('#message p')?.textContent || '';"); }

std::string quoted(const std::string& s) { return nlohmann::json(s).dump(); }

// The id that a query of the window's database answers, as text.
std::string row_id(const std::string& sql) {
  return std::to_string(test::users::scalar<int64_t>(*g->app.state->pool, sql));
}

// One lot delivered and accepted today through the receiving command, as the receiving form sends
// it: companies, unit and inspector by id ("null": no carrier), quantities as numbers. The script's
// answer: "1" once the delivery is recorded.
struct OneLot {
  std::string document, protocol, supplier, carrier, producer, unit, inspector, gtin, food, lot, quantity;
};
std::string receive_one_lot(const OneLot& d) {
  return js("main", R"(
    const today = new Date().toISOString().slice(0, 10);
    await window.mirelva.invoke('receive_delivery', { data: {
      document: { id: 0, document_number: )" +
                        quoted(d.document) + R"(, document_date: today, sender_id: )" + d.supplier +
                        R"(, carrier_id: )" + d.carrier + R"(, received_date: today, notes: '' },
      control: { id: 0, protocol_number: )" +
                        quoted(d.protocol) + R"(, inspector_user_id: )" + d.inspector +
                        R"(, inspection_date: today, notes: '' },
      items: [{ lot_id: 0, food: { id: 0, gtin: )" +
                        quoted(d.gtin) + R"(, name: )" + quoted(d.food) + R"(, default_unit_of_measure_id: )" + d.unit +
                        R"(, category_id: 1, producer_id: )" + d.producer +
                        R"(, country: 'IT', description: '', shelf_life_days: 0,
          storage_min_temp: null, storage_max_temp: null, purchase_price: null, allergens: [] },
        supplier_id: )" +
                        d.supplier + R"(, lot_number: )" + quoted(d.lot) +
                        R"(, production_date: '', expiration_date: '2030-01-01',
        received_quantity: )" +
                        d.quantity + R"(, controlled_quantity: )" + d.quantity + R"(, accepted_quantity: )" +
                        d.quantity + R"(, unit_of_measure_id: )" + d.unit + R"(,
        temp_detected: null, temp_expected_min: null, temp_expected_max: null, outcome: 'accepted', notes: '', issues: [] }] } });
    return 1;)");
}

}  // namespace

// With no company of type Produttore the receiving form says so and leads to where one is made;
// a producer and a supplier typed in other letter case and blanks are the stored ones.
TEST(GuiShell, ReceivingFormPointsToTheProducerAndReadsNamesLoosely) {
  owner_logged_in();
  db::Pool& pool = *g->app.state->pool;
  // Earlier walks in this process may have received goods from a producer: those rows stay, their
  // companies simply stop being producers.
  test::users::exec(pool, "UPDATE companies SET company_type = 'supplier' WHERE company_type = 'manufacturer'");
  test::users::exec(pool,
                    "INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Ortofrutta Bianchi Srl')");
  open_tab("lots-in", "newLotIN");
  EXPECT_EQ(
      js("main", R"(
    const note = document.getElementById('missing-choice-producerName');
    if (!note) return 'no note';
    const link = note.querySelector('button.empty-state-link');
    return [note.querySelector('.empty-state-text').textContent, link?.textContent, link?.dataset.page, link?.dataset.tab,
            note.compareDocumentPosition(document.getElementById('producerName')) & Node.DOCUMENT_POSITION_FOLLOWING ? 'before' : 'after'];)"),
      R"(["Nessun produttore registrato: crea prima nella pagina FORNITORI un'azienda di tipo Produttore.","CREA UN PRODUTTORE","producers","companyForm","before"])");
  // The note's button, pressed from the keyboard, opens the supplier page on its form.
  js("main",
     "delete document.documentElement.dataset.pageReady; "
     "document.querySelector('#missing-choice-producerName button').focus(); return 1;");
  press_in_page(GDK_KEY_Return);
  settle_page("producers");
  EXPECT_EQ(js("main", "return document.documentElement.dataset.pageReady;"), "\"producers\"");
  EXPECT_EQ(js("main", "return document.getElementById('companyForm')?.offsetParent !== null;"), "true");

  // A producer made; back on the form the note is gone.
  test::users::exec(pool,
                    "INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Caseificio Verdi Srl'), "
                    "('carrier', 'Trasporti Veloci')");
  open_tab("lots-in", "newLotIN");
  EXPECT_EQ(js("main", "return document.getElementById('missing-choice-producerName');"), "null");
  // Names typed in other case and blanks pass the producer and supplier checks (the next check,
  // the lot number, speaks); a name that is not stored is refused as before.
  const std::string fill = R"(
    const set = (id, v) => { const e = document.getElementById(id); e.value = v; e.dispatchEvent(new Event('input', { bubbles: true })); };
    set('carrierName', 'Trasporti Veloci');
    set('ddtDate', new Date(Date.now() - 86400000).toISOString().slice(0, 10));
    set('ddtNumber', 'DDT-9');
    set('lotNumber', '');
    set('supplierName', '  ortofrutta   BIANCHI srl ');)";
  for (const auto& [producer, refusal] : std::vector<std::pair<std::string, std::string>>{
           {" caseificio  VERDI srl", "Inserisci il numero di lotto (almeno 2 caratteri)."},
           {"Caseificio Rossi", "Scegli il produttore dall'elenco."}}) {
    js("main", fill + "set('producerName', " + quoted(producer) + "); return 1;");
    js("main", "document.getElementById('addLotBtn').click(); return 1;");
    std::string shown;
    spin([&] { return (shown = banner()) == quoted(refusal); }, 5);
    EXPECT_EQ(shown, quoted(refusal)) << producer;
  }
}

// A worker added in UTENTI is offered at once as the user of a new access token, without the page
// being opened again.
TEST(GuiShell, NewWorkerIsOfferedForAnAccessTokenAtOnce) {
  owner_logged_in();
  open_tab("configurations", "systemUsers");
  const std::string options =
      "return Array.from(document.getElementById('lanTokenUser').options).map((o) => o.textContent);";
  ASSERT_EQ(js("main", options).find("Luca Bianchi"), std::string::npos);
  // A mark on this visit's page: it would be gone if the page were loaded again.
  js("main", R"(
    document.getElementById('lanTokenUser').dataset.visit = 'first';
    const set = (id, v) => { document.getElementById(id).value = v; };
    set('userNickName', 'cuoco7'); set('userName', 'Luca'); set('userSurname', 'Bianchi'); set('userRole', 'cuoco');
    set('userPassword1', 'Password-7'); set('userPassword2', 'Password-7');
    document.getElementById('userAddButton').click();
    return 1;)");
  GtkMessageDialog* dialog = nullptr;
  ASSERT_TRUE(spin([&] { return (dialog = open_message_dialog()) != nullptr; }, 10));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(
      page_holds("Array.from(document.querySelectorAll('#usersTable td')).some((c) => c.textContent === 'cuoco7')"));
  // The SERVER tab of the same visit offers the new worker.
  js("main", "document.querySelector('#app .tab .tablinks[data-divToShow=\"lanAccess\"]').click(); return 1;");
  settle_calls();
  EXPECT_NE(js("main", options).find("Luca Bianchi (cuoco)"), std::string::npos) << js("main", options);
  EXPECT_EQ(js("main", "return document.getElementById('lanTokenUser').dataset.visit;"), "\"first\"");
}

// Every list's row actions are buttons the keyboard reaches: from the control before it, Tab lands
// on the row's action; the action opens its dialog (the window's question, or the page's own),
// Escape closes it and the focus is back on the action it came from.
TEST(GuiShell, RowActionsAreReachedByTabAndGetTheFocusBackAfterTheirDialog) {
  owner_logged_in();
  db::Pool& pool = *g->app.state->pool;
  // A cook's first records: a producer, a supplier and a carrier, a storage type and a fridge, a
  // delivery of one lot, a reading and a second unit.
  {
    auto c = pool.acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
    INSERT INTO companies (company_type, legal_name) VALUES ('manufacturer', 'Caseificio Lago'), ('supplier', 'Mercato Nord'),
      ('carrier', 'Corriere Est');
    INSERT INTO storage_types (name) VALUES ('Frigorifero');
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('FR', 'Frigo cucina', 0, 4);
    INSERT INTO storage_unit_type (storage_id, storage_type) VALUES ((SELECT MAX(id) FROM storage_units), (SELECT MAX(id) FROM storage_types));
    INSERT INTO units_of_measure (code, name, symbol, unit_type) VALUES ('lt', 'Litro', 'l', 'volume');
    INSERT INTO temperature_logs (storage_unit_id, recorded_by_user_id, recorded_at, temperature)
      VALUES ((SELECT MAX(id) FROM storage_units), 1, datetime('now', 'localtime'), 3);
    INSERT INTO users (nick_name, password_hash, first_name, last_name, role) VALUES ('aiuto1', 'x', 'Anna', 'Verdi', 'aiuto');)")
                    .has_value());
  }
  const std::string supplier = row_id("SELECT id FROM companies WHERE legal_name = 'Mercato Nord'");
  const std::string producer = row_id("SELECT id FROM companies WHERE legal_name = 'Caseificio Lago'");
  const std::string carrier = row_id("SELECT id FROM companies WHERE legal_name = 'Corriere Est'");
  const std::string unit = row_id("SELECT MIN(id) FROM units_of_measure");
  const std::string user = row_id("SELECT id FROM users WHERE nick_name = 'titolare'");
  ASSERT_EQ(receive_one_lot({.document = "DDT-TAB",
                             .protocol = "P-TAB",
                             .supplier = supplier,
                             .carrier = carrier,
                             .producer = producer,
                             .unit = unit,
                             .inspector = user,
                             .gtin = "80012345",
                             .food = "Ricotta",
                             .lot = "L-TAB-1",
                             .quantity = "5"}),
            "1");

  struct List {
    std::string page, tab, body, action, row;  // row: a text the chosen row holds ('' for the first)
  };
  const std::vector<List> lists = {
      {"lots-in", "listLotIN", "purchasesTableBody", "SOSPENDI/RITIRA/BLOCCA LOTTO", "L-TAB-1"},
      {"lots-in", "listFoodIN", "foodsTableBody", "DELETE", "Ricotta"},
      {"lots-in", "storage", "storageTableBody", "EDIT", "L-TAB-1"},
      {"lots-in", "warehouse", "warehouseTableBody", "DETTAGLIO", "Ricotta"},
      {"assets", "storage-types", "storageTypesTableBody", "DELETE", "Frigorifero"},
      {"assets", "storage", "devicesTableBody", "DELETE", "Frigo cucina"},
      {"temperature", "listChecks", "checksTableBody", "DELETE", ""},
      {"configurations", "systemUsers", "usersTable", "DELETE", "aiuto1"},
      {"configurations", "units", "unitsTableBody", "DELETE", "Litro"},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.page + " / " + l.tab + " / " + l.action);
    open_tab(l.page, l.tab);
    page_holds("Array.from(document.querySelectorAll('#" + l.body +
                   " tr:not(.empty-state-row)')).some((r) => r.textContent.includes(" + quoted(l.row) + "))",
               10);
    // The action's button marked, the control before it in the page's Tab order focused.
    const std::string found = js("main", R"(
      document.querySelectorAll('[data-probe]').forEach((e) => e.removeAttribute('data-probe'));
      const rows = Array.from(document.querySelectorAll('#)" +
                                             l.body + R"( tr:not(.empty-state-row)'));
      const row = rows.find((r) => r.textContent.includes()" +
                                             quoted(l.row) + R"());
      const button = row && Array.from(row.querySelectorAll('td.action')).find((c) => c.title === )" +
                                             quoted(l.action) +
                                             R"()?.querySelector('button');
      if (!button) return 'no action: ' + rows.length + ' rows on ' + document.documentElement.dataset.pageReady + ': '
        + (document.querySelector('#message p')?.textContent || '');
      button.dataset.probe = '1';
      const all = Array.from(document.querySelectorAll('a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled]), [tabindex]'))
        .filter((e) => e.tabIndex >= 0 && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden');
      const at = all.indexOf(button);
      if (at < 1) return 'not in the Tab order';
      all[at - 1].focus();
      return [button.getAttribute('aria-label'), button.tagName];)");
    ASSERT_EQ(found.substr(0, 1), "[") << found;
    EXPECT_EQ(nlohmann::json::parse(found)[1], "BUTTON");
    EXPECT_FALSE(nlohmann::json::parse(found)[0].get<std::string>().empty());
    const std::string on_probe = "return document.activeElement?.dataset?.probe === '1';";
    press_in_page(GDK_KEY_Tab);
    EXPECT_TRUE(spin([&] { return js("main", on_probe) == "true"; }, 5))
        << "Tab reached " << js("main", "return document.activeElement?.outerHTML.slice(0, 120);");
    // Enter runs the action: the window's question, or the page's own dialog or editor.
    press_in_page(GDK_KEY_Return);
    GtkMessageDialog* dialog = nullptr;
    const std::string page_dialog = R"(
      const shown = (e) => e && !e.hidden && e.getClientRects().length > 0 && getComputedStyle(e).display !== 'none';
      return Array.from(document.querySelectorAll('[role="dialog"], #placementEditor')).some((d) => shown(d) && d.contains(document.activeElement));)";
    ASSERT_TRUE(
        spin([&] { return (dialog = open_message_dialog()) != nullptr || js("main", page_dialog) == "true"; }, 10))
        << "no dialog opened";
    if (dialog) {
      press_key(GTK_WIDGET(dialog), GDK_KEY_Escape);
      EXPECT_TRUE(spin([] { return open_message_dialog() == nullptr; }, 10));
    } else {
      press_in_page(GDK_KEY_Escape);
    }
    EXPECT_TRUE(spin([&] { return js("main", on_probe) == "true"; }, 5))
        << "focus after the dialog: " << js("main", "return document.activeElement?.outerHTML.slice(0, 120);");
  }
  // Nothing was changed by the questions answered with Escape.
  EXPECT_EQ(test::users::scalar<int64_t>(pool, "SELECT COUNT(*) FROM storage_types WHERE name = 'Frigorifero'"), 1);
  EXPECT_EQ(test::users::scalar<int64_t>(pool, "SELECT active FROM users WHERE nick_name = 'aiuto1'"), 1);
}

// The lists at the window's first size keep codes and numbers whole: a phone number, a VAT number,
// a barcode, a lot number of fourteen characters, a date or a quantity never runs over two lines
// (names wrap between their words, never inside one); in both themes.
TEST(GuiShell, CookReadsCodesAndNumbersWholeInTheLists) {
  owner_logged_in();
  db::Pool& pool = *g->app.state->pool;
  {
    auto c = pool.acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
    INSERT INTO companies (company_type, legal_name, vat_number, tax_code, address, postal_code, city, province, country,
                           phone, email, pec)
      VALUES ('supplier', 'Forniture Alimentari Emiliane Srl', 'IT01234567897', 'IT01234567897',
              'Via dell''Industria Alimentare 12', '40128', 'San Lazzaro di Savena', 'BO', 'Italia', '051123456',
              'ordini.forniture@alimentariemiliane.it', 'alimentariemiliane@pec.it'),
             ('manufacturer', 'Caseificio Sociale di Castelnovo ne'' Monti', 'IT02345678901', 'IT02345678901', NULL,
              NULL, 'Castelnovo ne'' Monti', 'RE', 'Italia', '0522 612345', NULL, NULL);)")
                    .has_value());
  }
  const std::string supplier = row_id("SELECT id FROM companies WHERE vat_number = 'IT01234567897'");
  const std::string producer = row_id("SELECT id FROM companies WHERE vat_number = 'IT02345678901'");
  const std::string unit = row_id("SELECT MIN(id) FROM units_of_measure");
  const std::string user = row_id("SELECT id FROM users WHERE nick_name = 'titolare'");
  ASSERT_EQ(receive_one_lot({.document = "DDT20261218001",
                             .protocol = "PRT20261218001",
                             .supplier = supplier,
                             .carrier = "null",
                             .producer = producer,
                             .unit = unit,
                             .inspector = user,
                             .gtin = "8001234567890",
                             .food = "Parmigiano Reggiano stagionato trenta mesi",
                             .lot = "L202612180001A",
                             .quantity = "12345.5"}),
            "1");

  struct List {
    std::string page, tab;
    std::vector<std::string> whole;  // texts the list shows, each on one line
  };
  const std::vector<List> lists = {
      {"producers", "companyList", {"051123456", "IT01234567897", "0522 612345", "IT02345678901", "40128"}},
      {"lots-in", "listLotIN", {"L202612180001A", "DDT20261218001", "12.345,50 kg", "01/01/2030"}},
      {"lots-in", "listChecks", {"8001234567890", "12.345,50 kg"}},
      {"lots-in", "listFoodIN", {"8001234567890"}},
      {"lots-in", "storage", {"L202612180001A", "01/01/2030", "12.345,50 kg"}},
      {"lots-in", "warehouse", {"8001234567890"}},
  };
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  for (const std::string theme : {"light", "dark"}) {
    js("main", "if (document.body.getAttribute('data-theme') !== '" + theme +
                   "') document.getElementById('themeToggle').click(); return 1;");
    gtk_window_resize(main->window, 1280, 800);
    ASSERT_TRUE(spin([&] { return js("main", "return innerWidth === 1280 && innerHeight === 800;") == "true"; }, 10));
    for (const auto& l : lists) {
      SCOPED_TRACE(theme + " / " + l.page + " / " + l.tab);
      open_tab(l.page, l.tab);
      page_holds(
          "Array.from(document.querySelectorAll('#app table td')).some((c) => "
          "c.getClientRects().length > 0 && c.textContent.includes(" +
              quoted(l.whole.front()) + "))",
          10);
      settle(0.3);
      EXPECT_EQ(js("main", split_texts(l.whole)), "[[],[]]") << "texts split over lines, then texts not shown";
      EXPECT_TRUE(snapshot("main", "whole-numbers-" + l.page + "-" + l.tab + "-" + theme));
    }
  }
}

// NUOVA RICETTA: the pick of an ingredient in stock is a button reached by Tab from the list's
// search field; Enter picks the ingredient and moves to its quantity, as a click does.
TEST(GuiShell, CookPicksARecipeIngredientByKeyboard) {
  owner_logged_in();
  open_tab("own-foods", "newRecipeForm");
  ASSERT_TRUE(
      page_holds("Array.from(document.querySelectorAll('#ingredientsTableBody tr')).some((r) => "
                 "r.textContent.includes('Parmigiano'))",
                 10))
      << js("main", "return document.getElementById('ingredientsTableBody')?.textContent;");
  // The search field narrowed to the ingredient, the focus in it.
  ASSERT_EQ(js("main", R"(
    const f = document.getElementById('ingredientsSearch');
    f.scrollIntoView({ block: 'center', behavior: 'instant' });
    f.focus();
    return document.activeElement === f;)"),
            "true");
  type_keys("parmigiano");
  ASSERT_EQ(once("return document.querySelectorAll('#ingredientsTableBody tr:not(.empty-state-row)').length;", "1"),
            "1");
  // Tab, as many times as the controls between them ask, reaches the row's pick.
  const std::string on_pick = R"(
    const b = document.activeElement;
    return b?.tagName === 'BUTTON' && b.closest('#ingredientsTableBody') !== null ? b.getAttribute('aria-label') : null;)";
  std::string name = "null";
  for (int tabs = 0; tabs < 4 && name == "null"; ++tabs) {
    press_in_page(GDK_KEY_Tab);
    settle(0.1);
    name = js("main", on_pick);
  }
  ASSERT_EQ(name, "\"Scegli\"") << "Tab reached "
                                << js("main", "return document.activeElement?.outerHTML.slice(0, 120);");
  // The pick shows its check mark.
  EXPECT_EQ(js("main", R"(
    const icon = document.activeElement.querySelector('span');
    return [getComputedStyle(icon, '::before').content !== 'none', icon.getBoundingClientRect().width >= 8];)"),
            "[true,true]");
  press_in_page(GDK_KEY_Return);
  const std::string picked = R"(["selectedIngredientQt",true,true])";
  EXPECT_EQ(once(R"(
    return [document.activeElement?.id,
            document.getElementById('selectedIngredientName').value.startsWith('Parmigiano Reggiano'),
            document.querySelector('#ingredientsTableBody tr.picked') !== null];)",
                 picked),
            picked);
  EXPECT_TRUE(snapshot("main", "recipe-ingredient-picked"));
}

// STOCCAGGIO: a full bar's label reads at every moment of the fill's growth, the part on the fill
// and the part still on the bar's ground, in both themes (the growth stopped at a few widths).
TEST(GuiShell, CookReadsAStorageBarWhileItFills) {
  owner_logged_in();
  db::Pool& pool = *g->app.state->pool;
  {
    auto c = pool.acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
    INSERT INTO companies (company_type, legal_name) VALUES ('supplier', 'Ortofrutta Barra'), ('manufacturer', 'Orti Barra');
    INSERT INTO storage_units (code, name, min_temperature, max_temperature) VALUES ('CB', 'Cella barre', 0, 4);)")
                    .has_value());
  }
  const std::string supplier = row_id("SELECT id FROM companies WHERE legal_name = 'Ortofrutta Barra'");
  const std::string producer = row_id("SELECT id FROM companies WHERE legal_name = 'Orti Barra'");
  const std::string unit = row_id("SELECT MIN(id) FROM units_of_measure");
  const std::string user = row_id("SELECT id FROM users WHERE nick_name = 'titolare'");
  ASSERT_EQ(receive_one_lot({.document = "DDT-BAR",
                             .protocol = "P-BAR",
                             .supplier = supplier,
                             .carrier = "null",
                             .producer = producer,
                             .unit = unit,
                             .inspector = user,
                             .gtin = "80099",
                             .food = "Zucchine",
                             .lot = "L-BAR-1",
                             .quantity = "10"}),
            "1");
  {
    auto c = pool.acquire();
    ASSERT_TRUE(c.has_value());
    ASSERT_TRUE((*c)->exec_script(R"(
    INSERT INTO lot_storage (lot_id, storage_unit_id, quantity, start_date)
      VALUES ((SELECT id FROM lots WHERE number = 'L-BAR-1'), (SELECT id FROM storage_units WHERE code = 'CB'), 10,
              datetime('now', 'localtime'));)")
                    .has_value());
  }
  const std::string bar = R"(Array.from(document.querySelectorAll('#storageTableBody tr'))
      .find((r) => r.textContent.includes('L-BAR-1'))?.querySelector('.bar'))";
  for (const std::string theme : {"light", "dark"}) {
    SCOPED_TRACE(theme);
    open_as_owner("lots-in", "storage", theme);
    ASSERT_TRUE(page_holds("(" + bar + ")?.classList.contains('full')", 10))
        << js("main", "return document.getElementById('storageTableBody')?.textContent;");
    // The page's own growth started: it is then held at each width.
    ASSERT_TRUE(page_holds("(" + bar + ").querySelector('.fill').style.width === '100%'", 10));
    for (const int width : {0, 35, 50, 65, 100}) {
      SCOPED_TRACE(width);
      auto at = nlohmann::json::parse(js("main", "const bar = " + bar + R"(;
        bar.scrollIntoView({ block: 'center', behavior: 'instant' });
        const fill = bar.querySelector('.fill');
        fill.style.transition = 'none';
        fill.style.width = ')" + std::to_string(width) +
                                                     R"(%';
        await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const label = bar.querySelector('.label');
        const range = document.createRange();
        range.selectNodeContents(label);
        const text = range.getBoundingClientRect();
        const edge = fill.getBoundingClientRect().right;
        return [label.textContent, Math.round(text.left), Math.round(text.right), Math.round(text.top),
                Math.round(text.bottom), Math.round(edge)];)"));
      ASSERT_EQ(at[0], "100,00%");
      ASSERT_TRUE(snapshot("main", "bar-" + theme + "-" + std::to_string(width)));
      const fs::path shot =
          fs::path(test::gui_screenshot_dir()) / "gui-tour" / ("bar-" + theme + "-" + std::to_string(width) + ".png");
      const int left = at[1], right = at[2], top = at[3], bottom = at[4], edge = at[5];
      // The label's part on the fill, then its part on the ground, each where it has some width.
      const std::pair<int, int> parts[] = {{left, std::min(right, edge - 1)}, {std::max(left, edge + 1), right}};
      for (const auto& [from, to] : parts) {
        if (to - from < 4) continue;
        const auto [box, text] = box_and_text_contrast(pixels_of(shot, from, top, to - from, bottom - top));
        EXPECT_GE(text, 4.5) << "label from " << from << " to " << to << " (fill up to " << edge << ")";
      }
    }
  }
}

// The window stays on the application's pages: a mail link (as the recalls page draws them) goes to
// the mail program and the page stays where it is; any other address is refused.
TEST(GuiShell, MailLinksGoToTheMailProgramAndNoOtherAddressLeavesThePage) {
  std::vector<std::string> opened;
  g->shell->set_mail_opener([&](const std::string& uri) { opened.push_back(uri); });
  ShellWindow* main = g->shell->window("main");
  ASSERT_TRUE(main);
  const std::string before = webkit_web_view_get_uri(main->view);
  EXPECT_EQ(js("main", R"(
    window.__stillHere = 1;
    const links = [['mailto:cliente%40esempio.it?subject=Richiamo%20lotto%20L1', ''],
                   ['https://example.com/', ''], ['file:///etc/hostname', ''], ['https://example.com/', '_blank'],
                   ['mailto:altro%40esempio.it', '_blank']];
    for (const [href, target] of links) {
      const a = document.createElement('a');
      a.href = href;
      if (target) a.target = target;
      a.textContent = 'link';
      document.body.appendChild(a);
      a.click();
      a.remove();
    }
    return 1;)"),
            "1");
  // The two mail links reach the mail program; a moment more shows that nothing else follows.
  spin([&] { return opened.size() >= 2; }, 20);
  settle(0.5);
  EXPECT_EQ(opened, (std::vector<std::string>{"mailto:cliente%40esempio.it?subject=Richiamo%20lotto%20L1",
                                              "mailto:altro%40esempio.it"}));
  EXPECT_EQ(webkit_web_view_get_uri(main->view), before);
  EXPECT_EQ(js("main", "return window.__stillHere;"), "1");
  EXPECT_EQ(g->shell->labels().size(), 1u) << "no window opened for a link";
  g->shell->set_mail_opener(nullptr);
}

TEST(GuiShell, ProcessExitFromThePageRunsTheExitSteps) {
  EXPECT_EQ(js("main", "return await window.mirelva.process.exit(3);"), "null");
  int code = g->shell->run();  // the page asked the loop to end: only the exit steps run
  EXPECT_EQ(code, 3);
  auto lines = test::log_lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(test::log_message(lines[lines.size() - 2]),
            "Chiusura applicazione: chiusura del pool SQLite (checkpoint WAL)...");
  EXPECT_EQ(test::log_message(lines.back()), "Pool SQLite chiuso correttamente (file -wal/-shm rilasciati).");
  EXPECT_FALSE(fs::exists(g->dir.path() / "data" / "mirelva.db-wal"));
  EXPECT_FALSE(fs::exists(g->dir.path() / "data" / "mirelva.db-shm"));
}

namespace {

struct Child {
  int status = -1;
  std::string err;
};

// Runs the application binary with `env` added (and DISPLAY removed when `no_display`); sends
// SIGTERM once `ready` holds (or never, when it is empty) and waits for the end.
Child run_app(const fs::path& root, bool no_display, std::function<bool()> ready) {
  int errpipe[2];
  if (pipe(errpipe) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(errpipe[1], 2);
    close(errpipe[0]);
    setenv("MIRELVA_DATA_DIR", (root / "data").c_str(), 1);
    setenv("MIRELVA_LOG_DIR", (root / "log").c_str(), 1);
    if (no_display) {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
    }
    execl(test::app_binary(), test::app_binary(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errpipe[1]);
  Child c;
  if (ready) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGTERM);
  }
  waitpid(pid, &c.status, 0);
  char buf[4096];
  for (ssize_t n; (n = read(errpipe[0], buf, sizeof buf)) > 0;) c.err.append(buf, static_cast<size_t>(n));
  close(errpipe[0]);
  return c;
}

std::vector<std::string> file_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

}  // namespace

TEST(GuiShell, ApplicationEndsOnSigtermThroughTheExitSteps) {
  test::TempDir root;
  fs::path log = root.path() / "log" / "mirelva-logs.log";
  auto c = run_app(root.path(), false, [&] {
    auto lines = file_lines(log);
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("Setup completato correttamente!") != std::string::npos;
    });
  });
  ASSERT_TRUE(WIFEXITED(c.status)) << c.err;
  EXPECT_EQ(WEXITSTATUS(c.status), 0);
  auto lines = file_lines(log);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(test::log_message(lines[lines.size() - 2]),
            "Chiusura applicazione: chiusura del pool SQLite (checkpoint WAL)...");
  EXPECT_EQ(test::log_message(lines.back()), "Pool SQLite chiuso correttamente (file -wal/-shm rilasciati).");
}

TEST(GuiShell, ApplicationWithoutDisplaySaysSo) {
  test::TempDir root;
  auto c = run_app(root.path(), true, nullptr);
  ASSERT_TRUE(WIFEXITED(c.status));
  EXPECT_EQ(WEXITSTATUS(c.status), 2);
  EXPECT_NE(c.err.find("nessun display grafico disponibile"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("xvfb-run -a"), std::string::npos) << c.err;
  EXPECT_FALSE(fs::exists(root.path() / "data" / "mirelva.db"));
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  Gui gui;
  g = &gui;
  // Everything the run writes stays in the temporary folder (WebKit's own data included).
  for (auto [var, sub] : {std::pair{"MIRELVA_DATA_DIR", "data"},
                          {"MIRELVA_LOG_DIR", "log"},
                          {"XDG_DATA_HOME", "xdg-data"},
                          {"XDG_CACHE_HOME", "xdg-cache"},
                          {"XDG_CONFIG_HOME", "xdg-config"}})
    setenv(var, (gui.dir.path() / sub).c_str(), 1);
  for (const char* var : {"LANG", "LC_ALL", "LC_MESSAGES"}) unsetenv(var);
  // The pages' tests click and type through the display server (gdk_test_simulate_*), whose
  // events are core ones: GDK then reads the pointer from core events too, not from XInput 2.
  setenv("GDK_CORE_DEVICE_EVENTS", "1", 1);
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "gui tests: no display (run them under xvfb-run -a)\n";
    return 1;
  }
  gui.app.context.files = &shell::ui_files();
  gui.app.context.permissions = &shell::page_permissions();
  gui.platform = std::make_unique<app::LinuxPlatform>(std::string(shell::kIdentifier));
  app::prepare_process(gui.app, *gui.platform, gui.events);
  gui.shell = std::make_unique<GtkShell>(gui.app, gui.events);
  gui.platform->set_exit_control(gui.shell.get());
  gui.shell->start();
  // A page that stops answering midway is most often its web process gone: say so and why.
  if (ShellWindow* w = gui.shell->window("main"))
    g_signal_connect(w->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                       std::cerr << "gui tests: the main page's web process ended ("
                                 << (reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                                     : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "over its memory limit"
                                                                                          : "ended by the application")
                                 << ")\n";
                     }),
                     nullptr);
  int rc = RUN_ALL_TESTS();
  gui.platform->set_exit_control(nullptr);
  gui.shell.reset();
  gui.app.runtime->shutdown();
  return rc;
}
