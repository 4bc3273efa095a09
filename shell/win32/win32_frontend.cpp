// Placeholder until the terminal front end lands.
namespace zup {
int terminal_frontend_placeholder() { return 0; }
}
