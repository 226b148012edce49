#include <gtkmm/application.h>
#include <gtkmm/applicationwindow.h>

int main(int argc, char* argv[]) {
    auto app = Gtk::Application::create(argc, argv, "org.halvern.Client", Gio::APPLICATION_NON_UNIQUE);
    Gtk::ApplicationWindow window;
    window.set_title("Halvern");
    window.set_default_size(1024, 720);
    return app->run(window);
}
