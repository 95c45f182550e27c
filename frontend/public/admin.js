// Admin panel script (admin.html); written with the admin panel.
