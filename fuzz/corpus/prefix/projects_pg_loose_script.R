print("outside any package")
